#include <wx/wx.h>

#include "app/wxMyLog.h"

#include <wx/datetime.h>

const char* const wxMyLog::FILE_NAME = "log.txt";
const char* const wxMyLog::TIME_STAMP_FORMAT = "[%Y-%m-%d %H:%M:%S]";

wxMyLog::wxMyLog(wxWindow* parent, MessageBoxFn messageBox)
    : wxLogStderr(nullptr), m_parent(parent), m_messageBox(std::move(messageBox))
{
    // wxFFile reports a file that cannot be opened through the log; we go on without it.
    if (m_file.Open(FILE_NAME, "a") && m_file.Length() > 0)
    {
        // each run begins after an empty line
        m_file.Write("\n", 1);
        m_file.Flush();
    }
    wxLog::SetTimestamp(TIME_STAMP_FORMAT);
}

void wxMyLog::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info)
{
    wxString line = wxDateTime(static_cast<time_t>(info.timestampMS / 1000)).Format(wxLog::GetTimestamp());
    line += wxS(": ");
    if (level <= wxLOG_Error)
        line += wxS("Error: ");
    else if (level == wxLOG_Warning)
        line += wxS("Warning: ");
    line += msg;
    line += wxS("\n");

    {
        wxCriticalSectionLocker lock(m_fileLock);
        if (m_file.IsOpened())
        {
            const wxScopedCharBuffer bytes = line.utf8_str();
            m_file.Write(bytes.data(), bytes.length());
            m_file.Flush();
        }
    }

    // Boxes belong to the GUI thread; messages from workers reach the log target there (the
    // toolkit hands them over), so this holds for every message but a thread's own target.
    if (level <= wxLOG_Error && wxThread::IsMain())
        m_messageBox(msg, _("Error"), wxOK | wxICON_ERROR, m_parent.get());
}
