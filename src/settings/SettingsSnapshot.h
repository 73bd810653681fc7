// The settings read from the unit, kept on disk until they are back in the unit: a crash or a
// power failure of the PC during the main firmware load then loses nothing.
#pragma once

#include "settings/UnitSettings.h"

#include <wx/datetime.h>
#include <wx/string.h>

#include <vector>

// The file name for a unit's snapshot taken at time: "settings-<serial>-<YYYYMMDD-HHMMSS>.txt",
// the serial number's capital letters, digits, "-" and "_" as they are and every other character as
// "~" and its UTF-8 bytes in hexadecimal ("unknown" for none).
wxString SettingsSnapshotName(const wxString& serialNumber, const wxDateTime& time);

// Writes every key as a line key=value (the value's bytes as the unit sent them) to path, first
// under path + ".tmp", flushed to the disk, then renamed, so that path is either absent or whole.
// False when the file could not be written; no temporary file is left then.
bool WriteSettingsSnapshot(const CUnitSettings& settings, const wxString& path);
// The same for the given values only (the settings a read heard, as the unit sent them).
bool WriteSettingsValues(const CUnitSettings::Values& values, const wxString& path);

// The folder of this user's snapshots, where a later run finds them whatever folder it is started
// from: $XDG_DATA_HOME/k3xx-loader/settings (by default ~/.local/share/k3xx-loader/settings) on
// Linux, %LOCALAPPDATA%\K3XX Firmware Loader\settings on Windows. Empty when the environment names
// no home for it. The folder is not created here.
wxString UserSnapshotFolder();

struct SnapshotFile
{
    wxString path;
    wxDateTime time; // when it was taken, from its name
};

// The snapshots of serialNumber in folder (by their names), newest first; none for an empty serial.
std::vector<SnapshotFile> FindSnapshots(const wxString& folder, const wxString& serialNumber);

// The newest snapshot of serialNumber in any of folders; false when there is none.
bool FindNewestSnapshot(const std::vector<wxString>& folders, const wxString& serialNumber, SnapshotFile& newest);

// Deletes the snapshots of serialNumber in folder beyond the newest keep (at least the newest stays).
void PruneSnapshots(const wxString& folder, const wxString& serialNumber, size_t keep);

// The folders where a main load keeps the unit's snapshots and later looks for them.
struct SnapshotFolders
{
    // Beside log.txt, where the user looks.
    wxString local;
    // This user's own folder (UserSnapshotFolder), where a later run started from anywhere finds
    // them; empty: none.
    wxString user;
};

// Closed snapshots kept per unit in the user's own folder.
const size_t KEPT_SNAPSHOTS = 20;

// The newest snapshot of serialNumber in either folder, logged as found or not; false when none.
bool FindUnitSnapshot(const SnapshotFolders& folders, const wxString& serialNumber, SnapshotFile& snapshot);
