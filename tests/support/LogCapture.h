// Collects every log message while it lives, from any thread, and keeps it off the console.
// Messages that workers logged reach it once the log is flushed, which every reader below does
// first; on the GUI thread the toolkit hands them over there.
#pragma once

#include <wx/log.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class LogCapture : public wxLog
{
public:
    LogCapture() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~LogCapture() override
    {
        wxLog::FlushActive();
        wxLog::SetActiveTarget(m_previous);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The messages in the order they were logged.
    std::vector<wxString> Lines()
    {
        std::vector<wxString> lines;
        for (const Record& record : Records())
            lines.push_back(record.text);
        return lines;
    }

    // The messages with the time each was logged (the record's own stamp, in milliseconds of the
    // wall clock).
    std::vector<std::pair<long long, wxString>> TimedLines()
    {
        std::vector<std::pair<long long, wxString>> lines;
        for (const Record& record : Records())
            lines.emplace_back(record.timestampMs, record.text);
        return lines;
    }

    // Every message followed by a line end.
    wxString All()
    {
        wxString text;
        for (const Record& record : Records())
            text += record.text + "\n";
        return text;
    }
    // The same as UTF-8.
    std::string Text() { return std::string(All().utf8_str()); }

    // Whether a line of the log equals line (a message of several lines counts line by line).
    bool Has(const wxString& line) { return ("\n" + All()).Contains("\n" + line + "\n"); }

    // Position of the first message equal to line, -1 if none.
    int Index(const wxString& line)
    {
        const std::vector<wxString> lines = Lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == line)
                return static_cast<int>(i);
        return -1;
    }

    // Whether messages equal to these appear in this order (others may come between them);
    // missing, if given, receives the first one that did not.
    bool InOrder(const std::vector<wxString>& expected, wxString* missing = nullptr)
    {
        const std::vector<wxString> lines = Lines();
        size_t at = 0;
        for (const wxString& want : expected)
        {
            while (at < lines.size() && lines[at] != want)
                ++at;
            if (at == lines.size())
            {
                if (missing)
                    *missing = want;
                return false;
            }
            ++at;
        }
        return true;
    }
    template <typename Allocator>
    bool InOrder(const std::vector<std::string, Allocator>& expected, wxString* missing = nullptr)
    {
        std::vector<wxString> wanted;
        for (const std::string& line : expected)
            wanted.push_back(wxString::FromUTF8(line.c_str()));
        return InOrder(wanted, missing);
    }

    // Forgets what was collected so far.
    void Clear()
    {
        wxLog::FlushActive();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.clear();
    }

protected:
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo& info) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.push_back({message, static_cast<long long>(info.timestampMS)});
    }

private:
    struct Record
    {
        wxString text;
        long long timestampMs;
    };

    std::vector<Record> Records()
    {
        wxLog::FlushActive();
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }

    wxLog* m_previous;
    std::mutex m_mutex;
    std::vector<Record> m_records;
};
