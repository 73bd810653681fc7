// The settings read from the unit, kept on disk until they are back in the unit: a crash or a
// power failure of the PC during the main firmware load then loses nothing.
#pragma once

#include "settings/UnitSettings.h"

#include <wx/datetime.h>
#include <wx/string.h>

// The file name for a unit's snapshot taken at time: "settings-<serial>-<YYYYMMDD-HHMMSS>.txt",
// the serial number reduced to letters, digits, "-" and "_" ("unknown" when none is left).
wxString SettingsSnapshotName(const wxString& serialNumber, const wxDateTime& time);

// Writes every key as a line key=value (the value's bytes as the unit sent them) to path, first
// under path + ".tmp", flushed to the disk, then renamed, so that path is either absent or whole.
// False when the file could not be written; no temporary file is left then.
bool WriteSettingsSnapshot(const CUnitSettings& settings, const wxString& path);
