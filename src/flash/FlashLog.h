// log.txt as the wizard writes it (appended, an empty line before each run, every message one
// line "[%Y-%m-%d %H:%M:%S]: message"), shared by the threads of several units: each worker logs
// through a target of its own that puts its port in front of the message.
#pragma once

#include <wx/ffile.h>
#include <wx/log.h>
#include <wx/string.h>

#include <mutex>

class CLogFile
{
public:
    explicit CLogFile(const wxString& path);

    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // One time-stamped line; safe from any thread.
    void Write(const wxLogRecordInfo& info, wxLogLevel level, const wxString& message);

private:
    std::mutex m_lock;
    wxFFile m_file;
};

class CFileLogTarget : public wxLog
{
public:
    // prefix goes in front of every message ("<port>: " when several units run).
    CFileLogTarget(CLogFile& file, const wxString& prefix);

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    CLogFile& m_file;
    wxString m_prefix;
};

// Makes target the log of the calling thread while it lives (a worker's own target); the one
// before comes back after it.
class CThreadLogScope
{
public:
    explicit CThreadLogScope(wxLog* target);
    ~CThreadLogScope();

    CThreadLogScope(const CThreadLogScope&) = delete;
    CThreadLogScope& operator=(const CThreadLogScope&) = delete;

private:
    wxLog* m_previous;
};
