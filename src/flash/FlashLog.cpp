#include "flash/FlashLog.h"

#include <wx/datetime.h>

namespace
{
const char* const TIME_STAMP_FORMAT = "[%Y-%m-%d %H:%M:%S]";
} // namespace

CLogFile::CLogFile(const wxString& path)
{
    // Without a log file the run goes on; the terminal shows what matters.
    wxLogNull quiet;
    if (m_file.Open(path, "a") && m_file.Length() > 0)
    {
        // each run begins after an empty line
        m_file.Write("\n", 1);
        m_file.Flush();
    }
}

void CLogFile::Write(const wxLogRecordInfo& info, wxLogLevel level, const wxString& message)
{
    wxString line = wxDateTime(static_cast<time_t>(info.timestampMS / 1000)).Format(TIME_STAMP_FORMAT);
    line += wxS(": ");
    if (level <= wxLOG_Error)
        line += wxS("Error: ");
    else if (level == wxLOG_Warning)
        line += wxS("Warning: ");
    line += message;
    line += wxS("\n");
    const wxScopedCharBuffer bytes = line.utf8_str();
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_file.IsOpened())
    {
        m_file.Write(bytes.data(), bytes.length());
        m_file.Flush();
    }
}

CFileLogTarget::CFileLogTarget(CLogFile& file, const wxString& prefix) : m_file(file), m_prefix(prefix)
{
}

void CFileLogTarget::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info)
{
    m_file.Write(info, level, m_prefix + msg);
}

CThreadLogScope::CThreadLogScope(wxLog* target)
{
    wxLog::SetThreadActiveTarget(target);
}

CThreadLogScope::~CThreadLogScope()
{
    wxLog::SetThreadActiveTarget(nullptr);
}
