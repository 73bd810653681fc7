// k3xx-flash watch: the service bench. Each port has a worker that probes it quietly for a unit
// (a boot ROM or a running unit), loads the unit it finds exactly as "load" does, writes its
// record to the report with one result line and the terminal bell, then waits until the unit is
// gone before it takes the next. Ctrl+C lets the loads under way finish, then the tally is printed.
#pragma once

#include "flash/FlashCommandLine.h"

#include <wx/string.h>

class CLogFile;

// The whole command; its exit status. logPath: log.txt as the records name it.
int RunWatch(const FlashOptions& options, CLogFile& logFile, const wxString& logPath);
