#include "common/LogFile.h"

#include "common/OutsideText.h"

#include <wx/app.h>
#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

const char* const LOG_TIME_STAMP_FORMAT = "[%Y-%m-%d %H:%M:%S]";

namespace
{
std::atomic<bool> g_droppedLineSaid{false};

// The one warning of a run that log lines are dropped, straight to stderr: the log is the file
// that failed.
void SayLinesDropped(const wxFFile& file, int error)
{
    if (g_droppedLineSaid.exchange(true))
        return;
    wxString warning;
    if (wxTheApp)
        warning << wxTheApp->GetAppName() << wxS(": ");
    warning << wxS("warning: cannot write ") << file.GetName() << wxS(" (") << wxString::FromUTF8(strerror(error))
            << wxS("); log lines are dropped until it can be written again\n");
    fputs(warning.utf8_str(), stderr);
    fflush(stderr);
}

// Writes bytes with the C library alone: wxFFile would report a failure through the log, which
// comes back here.
bool WriteBytes(wxFFile& file, const char* bytes, size_t length)
{
    FILE* const fp = file.fp();
    errno = 0;
    const bool written = fwrite(bytes, 1, length, fp) == length && fflush(fp) == 0;
    if (written)
        return true;
    const int error = errno != 0 ? errno : EIO;
    // the next line is tried afresh
    clearerr(fp);
    SayLinesDropped(file, error);
    return false;
}
} // namespace

bool OpenLogFile(wxFFile& file, const wxString& path)
{
    if (!file.Open(path, "a"))
        return false;
    // Unbuffered: a line that failed is gone, not left behind to come out before a later one.
    setvbuf(file.fp(), nullptr, _IONBF, 0);
    // each run begins after an empty line
    FILE* const fp = file.fp();
    if (fseek(fp, 0, SEEK_END) == 0 && ftell(fp) > 0)
        WriteBytes(file, "\n", 1);
    return true;
}

wxString LogFileLine(time_t when, wxLogLevel level, const wxString& message)
{
    wxString line = wxDateTime(when).Format(LOG_TIME_STAMP_FORMAT);
    line += wxS(": ");
    if (level <= wxLOG_Error)
        line += wxS("Error: ");
    else if (level == wxLOG_Warning)
        line += wxS("Warning: ");
    // What the unit or a file said is in many messages: a control character in it must not end
    // the line early, nor act on a terminal that shows the log.
    line += EscapeOutsideText(message);
    line += wxS("\n");
    return line;
}

bool WriteLogLine(wxFFile& file, const wxString& line)
{
    if (!file.IsOpened())
        return false;
    const wxScopedCharBuffer bytes = line.utf8_str();
    return WriteBytes(file, bytes.data(), bytes.length());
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
