// "log.txt" as both front ends write it: appended by every run, an empty line before each run,
// and every message one line "[%Y-%m-%d %H:%M:%S]: message".
#pragma once

#include <wx/ffile.h>
#include <wx/log.h>
#include <wx/string.h>

#include <ctime>

extern const char* const LOG_TIME_STAMP_FORMAT;

// Opens path for appending; when it already holds an earlier run, an empty line goes first.
// A file that cannot be opened is reported through the log, as wxFFile reports it. The file keeps
// no buffer of its own: what cannot be written now is not written later either.
bool OpenLogFile(wxFFile& file, const wxString& path);

// The line for one message logged at when (local time), with its line break. Errors and
// warnings say so in front of the message; the message is taken as it is, never as a format, with
// its control characters written out (EscapeOutsideText), so that it stays one line.
wxString LogFileLine(time_t when, wxLogLevel level, const wxString& message);

// Writes the line and flushes it, so that a crash loses nothing logged before it; answers whether
// it was written whole. The caller keeps other threads off the file while it writes.
// A line that cannot be written (a full disk) is dropped. That is never reported through the log,
// whose target is this very file: the first line a run drops says so once on stderr, the later
// ones silently, and the next line that can be written is written.
bool WriteLogLine(wxFFile& file, const wxString& line);

// Where a run keeps its files, in full, for the help screen and the summary: log.txt in folder (the
// folder the program was started in), the settings snapshots beside it and in userSnapshotFolder
// (left out when empty: the environment names no home for it).
wxString FileLocationsNote(const wxString& folder, const wxString& userSnapshotFolder);
