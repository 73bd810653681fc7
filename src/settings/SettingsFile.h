// A unit's user settings kept in a file of key=value lines (the snapshot format): written from
// the unit by a backup, read and sent back to the unit by a restore.
#pragma once

#include "loaders/LoadHost.h"
#include "settings/UnitSettings.h"
#include "common/UserText.h"

#include <wx/string.h>

class CComPort;

// Why a settings file cannot be used: the file and, for a malformed line, its number (from 1).
struct SettingsFileProblem
{
    wxString path;
    size_t line = 0; // 0 when the file as a whole could not be read
    CUserText reason;

    // "<path>, line <n>: <reason>" (or "<path>: <reason>"): in English for the log, translated for the error box.
    CUserText Describe() const;
};

// Longest line a settings file may hold, its line end not counted: the longest a retrieval keeps.
const size_t SETTINGS_FILE_MAX_LINE = SETTINGS_LINE_MAX;

// Reads every line key=value of path into values (the value's bytes as they stand). Lines end at
// LF, CR or CR LF, and empty lines are skipped; every other byte, a 0 or ESC included, belongs to
// the line, as a unit may send it and a snapshot keeps it. A line without "=", with an empty key,
// or longer than SETTINGS_FILE_MAX_LINE makes the whole file unusable: false, values left empty,
// problem naming the line. A key given twice keeps its last value. Keys outside the 615 are read
// like any other.
bool ReadSettingsFile(const wxString& path, CUnitSettings::Values& values, SettingsFileProblem& problem);

struct SettingsBackupResult
{
    size_t reported = 0;  // known keys the unit reported
    bool cut = false;     // the unit was still reporting settings when the retrieval stopped
    bool written = false; // the file is whole on disk
};

// Retrieves the unit's settings into settings (from its defaults) as before a main load, then
// writes the settings it reported to path under a temporary name and renames it.
SettingsBackupResult BackupSettings(CComPort& port, CLoadHost& host, CUnitSettings& settings,
                                    const wxString& mainVersion, bool logSettings, const wxString& path);

// Sends the values of the 615 keys found in values with SendSettings, in key order. Keys outside
// the 615 are skipped and logged; a key of the 615 not in values is not sent.
SettingsRestoreResult RestoreSettings(CComPort& port, CLoadHost& host, const CUnitSettings::Values& values,
                                      bool logSettings, int echoWaitMs);
// The same, each echo waited for as long as the port's table says (UnitTimings::settingsEcho).
SettingsRestoreResult RestoreSettings(CComPort& port, CLoadHost& host, const CUnitSettings::Values& values,
                                      bool logSettings);
