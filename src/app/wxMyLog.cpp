#include <wx/wx.h>

#include "app/wxMyLog.h"

#include "common/LogFile.h"

const char* const wxMyLog::FILE_NAME = "log.txt";

wxMyLog::wxMyLog(wxWindow* parent, MessageBoxFn messageBox)
    : wxLogStderr(nullptr), m_parent(parent), m_messageBox(std::move(messageBox))
{
    // wxFFile reports a file that cannot be opened through the log; we go on without it.
    OpenLogFile(m_file, FILE_NAME);
    // the log window shows the same time stamps as the file
    wxLog::SetTimestamp(LOG_TIME_STAMP_FORMAT);
}

void wxMyLog::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info)
{
    const wxString line = LogFileLine(static_cast<time_t>(info.timestampMS / 1000), level, msg);
    {
        wxCriticalSectionLocker lock(m_fileLock);
        WriteLogLine(m_file, line);
    }

    // Boxes belong to the GUI thread; messages from workers reach the log target there (the
    // toolkit hands them over), so this holds for every message but a thread's own target.
    if (level <= wxLOG_Error && wxThread::IsMain())
        m_messageBox(msg, _("Error"), wxOK | wxICON_ERROR, m_parent.get());
}
