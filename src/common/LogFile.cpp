/*
 * Opens the log file, builds its lines and writes them as UTF-8. Building a line does not touch
 * the file, so only the write needs guarding against other threads. The last function tells the
 * user where the files are.
 */
#include "common/LogFile.h"

#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/intl.h>

const char* const LOG_TIME_STAMP_FORMAT = "[%Y-%m-%d %H:%M:%S]";

bool OpenLogFile(wxFFile& file, const wxString& path)
{
    if (!file.Open(path, "a"))
        return false;
    if (file.Length() > 0)
    {
        // each run begins after an empty line
        file.Write("\n", 1);
        file.Flush();
    }
    return true;
}

wxString LogFileLine(time_t when, wxLogLevel level, const wxString& message)
{
    wxString line = wxDateTime(when).Format(LOG_TIME_STAMP_FORMAT);
    line += wxS(": ");
    // Log levels count upward from the most severe, so this covers fatal errors too.
    if (level <= wxLOG_Error)
        line += wxS("Error: ");
    else if (level == wxLOG_Warning)
        line += wxS("Warning: ");
    line += message;
    line += wxS("\n");
    return line;
}

void WriteLogLine(wxFFile& file, const wxString& line)
{
    // Without an open file the line is dropped silently.
    if (!file.IsOpened())
        return;
    const wxScopedCharBuffer bytes = line.utf8_str();
    file.Write(bytes.data(), bytes.length());
    file.Flush();
}

wxString FileLocationsNote(const wxString& folder, const wxString& userSnapshotFolder)
{
    wxString note = _("Log: <LOG>") + "\n";
    note.Replace(wxS("<LOG>"), wxFileName(folder, wxS("log.txt")).GetFullPath());
    wxString snapshots = userSnapshotFolder.empty() ? _("Settings snapshots: <FOLDER>")
                                                    : _("Settings snapshots: <FOLDER> and <USER_FOLDER>");
    // The opening bracket is part of the searched text, so this does not hit the tail of the
    // USER_FOLDER placeholder.
    snapshots.Replace(wxS("<FOLDER>"), folder);
    snapshots.Replace(wxS("<USER_FOLDER>"), userSnapshotFolder);
    return note + snapshots;
}
