/*
 * Sends log messages from several threads to one file. A CThreadLogScope directs a thread's
 * messages to its CFileLogTarget, which adds the prefix and calls the shared CLogFile. The file
 * and target must outlive their users, which keep only a reference or pointer.
 */
#include "flash/FlashLog.h"

#include "common/LogFile.h"

CLogFile::CLogFile(const wxString& path)
{
    // Without a log file the run goes on; the terminal shows what matters.
    wxLogNull quiet;
    OpenLogFile(m_file, path);
}

void CLogFile::Write(const wxLogRecordInfo& info, wxLogLevel level, const wxString& message)
{
    // Formatted before locking, so threads wait only for the write.
    const wxString line = LogFileLine(static_cast<time_t>(info.timestampMS / 1000), level, message);
    std::lock_guard<std::mutex> lock(m_lock);
    WriteLogLine(m_file, line);
}

CFileLogTarget::CFileLogTarget(CLogFile& file, const wxString& prefix) : m_file(file), m_prefix(prefix)
{
}

void CFileLogTarget::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info)
{
    m_file.Write(info, level, m_prefix + msg);
}

CThreadLogScope::CThreadLogScope(wxLog* target) : m_previous(wxLog::SetThreadActiveTarget(target))
{
}

CThreadLogScope::~CThreadLogScope()
{
    wxLog::SetThreadActiveTarget(m_previous);
}
