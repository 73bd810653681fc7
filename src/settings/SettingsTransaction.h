// The user settings of one unit across one main load, as one transaction: read whole before
// anything is erased, safe on disk (the journal) before the first byte of the image, and forgotten
// only when the unit has every value back. Every way to a main load goes through it: the normal
// load, a recovery through the boot ROM, a regained port, the wizard, k3xx-flash and its bench.
//
//     CSettingsTransaction keep(places);
//     if (!keep.Begin(port, host, settings, serial, version, log))   // nothing erased: stop here
//         ...
//     ... the image ...
//     keep.Finish(port, host, log, echoWait);                        // the journal closes, or stays open
#pragma once

#include "loaders/LoadHost.h"
#include "settings/SettingsDefaults.h"
#include "settings/SettingsJournal.h"
#include "settings/UnitSettings.h"

#include <wx/string.h>

#include <set>
#include <string>
#include <vector>

class CComPort;

// Where a unit's settings are kept: the journal in the first of journalFolders that takes it (the
// user's own folder, then beside log.txt), and a copy for the user in copyFolder (beside log.txt).
struct SettingsPlaces
{
    std::vector<wxString> journalFolders;
    wxString copyFolder;
};

enum class SettingsStage
{
    None,    // nothing began (the fast mode, no main load)
    NotRead, // the read was incomplete and the unit was not to be erased: the main firmware stays
    NotSafe, // no copy could be made safe on disk: the main firmware stays
    Open,    // in the journal on disk; the unit may lack them
    Closed   // the unit has every one back; the journal is a closed snapshot
};

struct SettingsOutcome
{
    SettingsStage stage = SettingsStage::None;
    size_t read = 0;                       // read from the unit, or held by the journal taken over
    bool readComplete = false;             // the read was whole (a journal taken over counts as whole)
    std::vector<std::string> silentGroups; // groups that did not answer the read
    std::vector<std::string> absentKeys;   // settings of groups that answered that never came
    size_t sent = 0;                       // set commands of the last write-back
    size_t echoed = 0;                     // of them, echoed
    std::vector<std::string> unwritable;   // settings whose value the unit would take for a query
    bool fromJournal = false;              // the values came from an earlier run's open journal
    wxString journalPath;                  // the journal, open or closed
    wxString copyPath;                     // its copy beside log.txt
    wxString source;                       // the snapshot the values were adopted from, if any
    wxString why;                          // NotSafe: each folder tried and what failed; Open: why
                                           // the unit does not have them all back (short, lower case)
};

class CSettingsTransaction
{
public:
    explicit CSettingsTransaction(const SettingsPlaces& places);

    // Before the main firmware is erased. An open journal of serialNumber is taken as it stands:
    // the unit holds the factory values of a load that did not finish, and a new read would bury
    // the real ones. Otherwise the unit is read into settings; a read that is not complete goes on
    // only when the host allows it (then only what was read is kept). Then the journal is made
    // safe on disk. True when the image may go out.
    bool Begin(CComPort& port, CLoadHost& host, CUnitSettings& settings, const wxString& serialNumber,
               const wxString& mainVersion, bool logSettings);
    // Takes over an open journal found elsewhere (at detection, after a recovery).
    void Resume(const SettingsJournal& journal);
    // Values from elsewhere (a closed snapshot offered after a recovery, source) about to go into
    // a unit that lacks them: first into an open journal of their own, so that a write-back cut
    // short leaves them where the next load finds them. The journal keeps the time they were read
    // (taken), so that it never passes for a newer read. False when no folder could hold it.
    bool Adopt(const wxString& serialNumber, const CUnitSettings::Values& values, const wxString& source,
               const wxDateTime& taken);

    // After the image went in, or for a journal taken over: waits for the unit to answer with the
    // journal's serial number (a new firmware takes a while to start), writes every value back
    // (all again after a regained port), and closes the journal once each is echoed. An
    // interruption that only cancels the load lets the write-back finish (host.WriteBackStopped
    // stops it). True when the journal is closed.
    bool Finish(CComPort& port, CLoadHost& host, bool logSettings, int echoWaitMs);
    // The main load ended without its image. When not one image byte went out (imageBegun false),
    // nothing was erased and the unit's settings are in it: the journal is closed, so that a later
    // run does not write these values over what the user sets meanwhile. Otherwise it stays open.
    void EndWithoutImage(bool imageBegun);

    const SettingsOutcome& Outcome() const { return m_outcome; }
    bool IsOpen() const { return m_journal.open; }
    const SettingsJournal& Journal() const { return m_journal; }

private:
    SettingsPlaces m_places;
    SettingsJournal m_journal;
    SettingsOutcome m_outcome;
};

enum class JournalLookup
{
    None,   // no open journal of the serial number
    One,    // journal holds it
    Several // more than one: which is this unit's cannot be told, and none goes back by itself
};

// The open journal of serialNumber in the places' folders (the newest, when there are several).
JournalLookup FindOpenJournal(const SettingsPlaces& places, const wxString& serialNumber, SettingsJournal& journal);

// The 615 keys of the unit's settings.
const std::set<std::string>& SettingsKeys();

// A value ending in "?" goes to the unit as a query, not as a setting.
bool IsUnwritableValue(const std::string& value);

// The unit's serial number, by which a later run finds its journal: known, or asked for again
// (a line lost to noise) a few times. Empty when the unit gives none; why then says so.
wxString SerialNumberForJournal(CComPort& port, CLoadHost& host, const wxString& known, wxString& why);
