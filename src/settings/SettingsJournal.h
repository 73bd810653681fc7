// The journal of one unit's settings across one main load: the values as the unit sent them, on
// disk before the first byte of the image goes out, and open until the unit has every one of them
// back. An open journal is the unit's own settings; nothing replaces it until it is closed.
//
// On disk a journal is one settings file (key=value lines, readable as any settings file) whose
// name says its state:
//     settings-<serial>-<YYYYMMDD-HHMMSS>[-N].open.txt   open: the unit may not have these values
//     settings-<serial>-<YYYYMMDD-HHMMSS>[-N].txt        closed: the unit has them back
// Closing is one rename. -N tells apart journals that would otherwise share a name (two units with
// one serial number, or none, side by side); no journal ever replaces another's file.
#pragma once

#include "settings/UnitSettings.h"

#include <wx/datetime.h>
#include <wx/string.h>

#include <vector>

struct SettingsJournal
{
    wxString path;         // where it is now
    wxString serialNumber; // the unit's, as it said it
    wxDateTime taken;      // when the values were read
    CUnitSettings::Values values;
    bool open = false;

    bool empty() const { return path.empty(); }
};

// Writes values as a new open journal of serialNumber into the first of folders where it can be
// made safe: made in the folder (0700 when the folder is new) under a temporary name that is
// created exclusively and never through a link, flushed, moved to a name no other journal has,
// the folder flushed, and read back equal. False when no folder could hold it; why then names each
// folder tried and what failed there, and nothing is left behind.
bool OpenSettingsJournal(const std::vector<wxString>& folders, const wxString& serialNumber, const wxDateTime& taken,
                         const CUnitSettings::Values& values, SettingsJournal& journal, wxString& why);

// Whether OpenSettingsJournal could open a journal now, without one: each folder tried as it
// tries them (made as it would be, a probe file written exclusively, read back and removed). The
// folder it would go into, or false with why as OpenSettingsJournal gives it.
bool ProbeSettingsJournalFolders(const std::vector<wxString>& folders, wxString& folder, wxString& why);

// The unit has every value back: the journal becomes a closed snapshot. False (it stays open, as
// safe as before) when the rename fails.
bool CloseSettingsJournal(SettingsJournal& journal);

// A plain copy of the journal's values in folder under its closed name, where the user looks
// (beside log.txt); never over an existing file. The copy's path, or empty when none was made.
wxString CopySettingsJournal(const SettingsJournal& journal, const wxString& folder);

// The newest open journal of serialNumber in any of folders, read whole; false when there is none
// (an empty serial number has none: no unit can be told by it). A file that is a link or that
// belongs to another user is not read.
bool FindOpenSettingsJournal(const std::vector<wxString>& folders, const wxString& serialNumber,
                             SettingsJournal& journal);
// How many open journals of serialNumber the folders hold (links and other users' files aside):
// more than one, and no file tells which belongs to the unit now on the port (two units with one
// serial number, both cut off in their write-back).
size_t CountOpenSettingsJournals(const std::vector<wxString>& folders, const wxString& serialNumber);

// A recovery through the boot ROM began on port: the unit cannot say who it is before its new
// firmware runs, and that firmware starts from its factory settings. Until the run that recovers
// it writes its settings back (ClearRecoveryMark), the next detection on that port finds the mark
// and offers the unit's newest snapshot. The mark holds every name the port's device has when it
// is made (PortIdentities), and a later run finds it under any name that reaches the same device,
// and clears it so. Marking twice keeps the first mark.
bool MarkRecovery(const wxString& folder, const wxString& port);
bool RecoveryMarked(const wxString& folder, const wxString& port);
void ClearRecoveryMark(const wxString& folder, const wxString& port);

// A regular file of this user's, not a link: only such a file is read back as the unit's settings.
bool IsPlainOwnFile(const wxString& path);

// Writes text to path only if path does not exist yet: an exclusively created temporary file
// beside it, flushed, then moved to path without replacing anything, and the folder flushed.
// False (nothing left behind) when path exists or anything fails; exists then says which.
bool WriteNewFile(const std::string& text, const wxString& path, bool& exists);
