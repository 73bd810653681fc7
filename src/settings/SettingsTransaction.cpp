#include "settings/SettingsTransaction.h"

#include "loaders/PortRegain.h"
#include "loaders/UnitLook.h"
#include "serial/ComPort.h"
#include "serial/UnitProtocol.h"
#include "settings/SettingsSnapshot.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace
{
// Asks for the serial number before the read: a line lost to noise costs one more question.
const int SERIAL_ATTEMPTS = 3;
// Looks more at a unit that answers but has not given its serial number yet.
const int EXTRA_LOOKS = 2;
// How long a pause of the write-back sleeps at a time before it looks at the stop again.
const unsigned PAUSE_SLICE_MS = 50;

// The write-back's view of the host: everything as the host has it, except that only the user's
// insistence (WriteBackStopped) stops it. A first Ctrl+C, or a wizard closing, cancels the load;
// it must not leave the unit on its factory settings.
class CFinishingHost : public CForwardingLoadHost
{
public:
    explicit CFinishingHost(CLoadHost& host) : CForwardingLoadHost(host) {}

    bool IsCancelled() const override { return m_host.WriteBackStopped(); }
    bool Pause(unsigned milliseconds) override
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < end)
        {
            if (IsCancelled())
                return false;
            wxMilliSleep(PAUSE_SLICE_MS);
        }
        return !IsCancelled();
    }
};

std::string JoinKeys(const std::vector<std::string>& keys)
{
    std::string joined;
    for (const std::string& key : keys)
        joined += (joined.empty() ? "" : " ") + key;
    return joined;
}
} // namespace

const std::set<std::string>& SettingsKeys()
{
    static const std::set<std::string> keys = [] {
        std::set<std::string> all;
        for (const auto& entry : SettingsDefaults())
            all.insert(entry.first);
        return all;
    }();
    return keys;
}

bool CSettingsTransaction::Adopt(const wxString& serialNumber, const CUnitSettings::Values& values,
                                 const wxString& source, const wxDateTime& taken)
{
    m_outcome = SettingsOutcome();
    wxString why;
    if (!OpenSettingsJournal(m_places.journalFolders, serialNumber, taken, values, m_journal, why))
    {
        m_outcome.stage = SettingsStage::NotSafe;
        m_outcome.why = why;
        wxLogMessage("could not save user settings: %s", why);
        return false;
    }
    m_outcome.stage = SettingsStage::Open;
    m_outcome.fromJournal = true;
    m_outcome.readComplete = true;
    m_outcome.read = values.size();
    m_outcome.journalPath = m_journal.path;
    m_outcome.source = source;
    return true;
}

wxString SerialNumberForJournal(CComPort& port, CLoadHost& host, const wxString& known, wxString& why)
{
    wxString serial = known;
    for (int attempt = 0; attempt < SERIAL_ATTEMPTS && serial.empty() && !port.Lost() && !host.IsCancelled(); ++attempt)
        serial = QueryUnit(port, "Main.Serial");
    why = serial.empty() ? wxString("the unit did not give its serial number, by which a later run finds its settings")
                         : wxString();
    return serial;
}

bool IsUnwritableValue(const std::string& value)
{
    return !value.empty() && value.back() == '?';
}

JournalLookup FindOpenJournal(const SettingsPlaces& places, const wxString& serialNumber, SettingsJournal& journal)
{
    std::vector<wxString> folders = places.journalFolders;
    if (!places.copyFolder.empty() && std::find(folders.begin(), folders.end(), places.copyFolder) == folders.end())
        folders.push_back(places.copyFolder);
    if (!FindOpenSettingsJournal(folders, serialNumber, journal))
        return JournalLookup::None;
    if (CountOpenSettingsJournals(folders, serialNumber) > 1)
    {
        wxLogMessage("several open journals of the user settings of %s: none goes back by itself (the newest is %s); "
                     "write this unit's own back with -restore-settings FILE",
                     serialNumber, journal.path);
        return JournalLookup::Several;
    }
    return JournalLookup::One;
}

CSettingsTransaction::CSettingsTransaction(const SettingsPlaces& places) : m_places(places) {}

void CSettingsTransaction::Resume(const SettingsJournal& journal)
{
    m_journal = journal;
    m_outcome = SettingsOutcome();
    m_outcome.stage = SettingsStage::Open;
    m_outcome.fromJournal = true;
    m_outcome.readComplete = true;
    m_outcome.read = journal.values.size();
    m_outcome.journalPath = journal.path;
}

bool CSettingsTransaction::Begin(CComPort& port, CLoadHost& host, CUnitSettings& settings,
                                 const wxString& serialNumber, const wxString& mainVersion, bool logSettings)
{
    m_outcome = SettingsOutcome();
    wxString why;
    const wxString serial = SerialNumberForJournal(port, host, serialNumber, why);
    if (serial.empty())
    {
        m_outcome.stage = SettingsStage::NotSafe;
        m_outcome.why = why;
        wxLogMessage("main firmware not loaded: %s", m_outcome.why);
        return false;
    }

    SettingsJournal earlier;
    const JournalLookup lookup = FindOpenJournal(m_places, serial, earlier);
    if (lookup == JournalLookup::Several)
    {
        m_outcome.stage = SettingsStage::NotSafe;
        m_outcome.why = "several open journals of " + serial + " (two units with one serial number?): write this "
                        "unit's own back with -restore-settings first";
        wxLogMessage("main firmware not loaded: %s", m_outcome.why);
        return false;
    }
    if (lookup == JournalLookup::One)
    {
        // The unit may hold the factory values of a load that never wrote them back.
        wxLogMessage("the settings of %s stay those of the open journal %s; they are not read again", serial,
                     earlier.path);
        Resume(earlier);
        return true;
    }

    // Read again after a lost port: nothing was erased yet.
    for (;;)
    {
        settings.Retrieve(port, host, mainVersion, logSettings);
        if (!port.Lost())
            break;
        if (!RegainPort(port, host))
        {
            m_outcome.stage = SettingsStage::NotRead;
            m_outcome.why = "the port did not come back";
            wxLogMessage("main firmware not loaded: the port did not come back");
            return false;
        }
    }
    const auto& heard = settings.LastRead();
    m_outcome.read = heard.reported;
    m_outcome.silentGroups = heard.silentGroups;
    m_outcome.absentKeys = heard.unheardKeys;
    m_outcome.readComplete = heard.Complete();
    if (host.IsCancelled())
    {
        m_outcome.stage = SettingsStage::NotRead;
        return false;
    }
    if (!heard.Complete())
    {
        // What did not answer: the groups, then single settings.
        std::vector<std::string> silent = heard.silentGroups;
        silent.insert(silent.end(), heard.unheardKeys.begin(), heard.unheardKeys.end());
        wxString groups = wxString::FromUTF8(JoinKeys(silent).c_str());
        if (heard.overlongLine)
            groups << (groups.empty() ? "" : " ") << "(a line too long)";
        else if (heard.cut)
            groups << (groups.empty() ? "" : " ") << "(cut off)";
        if (!host.AskLoadWithIncompleteSettings(heard.reported, SETTINGS_KEY_COUNT, groups))
        {
            m_outcome.stage = SettingsStage::NotRead;
            wxLogMessage("main firmware not loaded: only %zu of %zu settings were read", heard.reported,
                         SETTINGS_KEY_COUNT);
            return false;
        }
        wxLogMessage("loading with %zu of %zu settings read, as the user chose", heard.reported, SETTINGS_KEY_COUNT);
    }

    const CUnitSettings::Values values = settings.ReportedValues();
    if (!OpenSettingsJournal(m_places.journalFolders, serial, wxDateTime::Now(), values, m_journal, why))
    {
        m_outcome.stage = SettingsStage::NotSafe;
        m_outcome.why = why;
        wxLogMessage("could not save user settings: %s", why);
        wxLogMessage("main firmware not loaded: the user settings could not be made safe on disk");
        return false;
    }
    m_outcome.stage = SettingsStage::Open;
    m_outcome.journalPath = m_journal.path;
    // Beside log.txt, where the user looks; the journal itself is the copy that counts.
    if (!m_places.copyFolder.empty() &&
        !wxFileName::DirName(m_places.copyFolder).SameAs(wxFileName::DirName(wxFileName(m_journal.path).GetPath())))
        m_outcome.copyPath = CopySettingsJournal(m_journal, m_places.copyFolder);
    return true;
}

void CSettingsTransaction::EndWithoutImage(bool imageBegun)
{
    // A journal taken over from an earlier run holds what the unit may have lost then.
    if (!m_journal.open || m_outcome.fromJournal || imageBegun)
        return;
    wxLogMessage("no image byte went out: nothing was erased and the unit's settings are in it");
    if (!CloseSettingsJournal(m_journal))
        return;
    m_outcome = SettingsOutcome();
    m_outcome.journalPath = m_journal.path;
}

bool CSettingsTransaction::Finish(CComPort& port, CLoadHost& loadHost, bool logSettings, int echoWaitMs)
{
    if (!m_journal.open)
        return m_outcome.stage == SettingsStage::Closed;
    CFinishingHost host(loadHost);
    CUnitSettings::Values commands;
    m_outcome.unwritable.clear();
    for (const auto& entry : m_journal.values)
    {
        if (SettingsKeys().count(entry.first) == 0)
        {
            // A file edited by hand may hold anything; only the unit's own settings go to it.
            wxLogMessage("skipped setting outside the known keys: %s", wxString::From8BitData(entry.first.c_str()));
            continue;
        }
        if (!IsUnwritableValue(entry.second))
        {
            commands.insert(entry);
            continue;
        }
        // Sent as it stands, the unit would answer it as a query and keep its own value.
        m_outcome.unwritable.push_back(entry.first);
        wxLogMessage("%s cannot be written back: its value %s would be taken for a query",
                     wxString::FromUTF8(entry.first.c_str()), wxString::From8BitData(entry.second.c_str()));
    }

    for (;;)
    {
        if (host.IsCancelled())
        {
            m_outcome.why = "the write-back was stopped";
            break;
        }
        // A new firmware takes a while to start; a unit that restarted while the port was away
        // must say who it is before it gets anything.
        UnitLook look = LookAtUnit(port, host);
        // A firmware slower to start than one look waits, or a reply lost among status lines: the
        // unit answers without its serial number yet, and is asked again before anything is decided.
        for (int again = 0; again < EXTRA_LOOKS && look.Answered() && look.serialNumber.empty() && !port.Lost() &&
                            !host.IsCancelled();
             ++again)
            look = LookAtUnit(port, host);
        if (port.Lost())
        {
            if (!RegainPort(port, host))
            {
                m_outcome.why = "the port did not come back";
                break;
            }
            continue;
        }
        if (!look.Answered())
        {
            m_outcome.why = "the unit did not answer";
            break;
        }
        if (look.serialNumber.empty() && !m_journal.serialNumber.empty())
        {
            m_outcome.why = "the unit did not give its serial number";
            break;
        }
        if (!m_journal.serialNumber.empty() && look.serialNumber != m_journal.serialNumber)
        {
            m_outcome.why = "another unit answers (serial number " + look.serialNumber + ")";
            wxLogMessage("settings of %s not written to %s", m_journal.serialNumber, look.serialNumber);
            break;
        }
        host.SetMessage(_("Restoring user settings..."));
        host.SetProgress(0);
        const SettingsRestoreResult result = SendSettings(port, host, commands, logSettings, echoWaitMs);
        m_outcome.sent = result.sent;
        m_outcome.echoed = result.echoed;
        if (!result.cancelled && !port.Lost())
            wxLogMessage("%zu of %zu settings got no echo", result.sent - result.echoed, commands.size());
        // Setting a value twice does no harm: after a lost port every setting goes again.
        if (port.Lost())
        {
            if (RegainPort(port, host))
                continue;
            m_outcome.why = "the port did not come back";
            break;
        }
        if (result.cancelled)
        {
            m_outcome.why = "the write-back was stopped";
            break;
        }
        if (result.writeFailed)
        {
            m_outcome.why = "a setting could not be written";
            break;
        }
        if (result.echoed < commands.size())
        {
            m_outcome.why = wxString::Format("%zu settings got no echo", commands.size() - result.echoed);
            break;
        }
        if (!CloseSettingsJournal(m_journal))
        {
            m_outcome.why = "the journal could not be closed";
            break;
        }
        m_outcome.stage = SettingsStage::Closed;
        m_outcome.journalPath = m_journal.path;
        m_outcome.why.clear();
        // The user's own folder keeps the newest closed snapshots of each unit; open journals and
        // the copies beside log.txt are never deleted.
        const wxString folder = wxFileName(m_journal.path).GetPath();
        if (m_places.journalFolders.size() > 1 &&
            wxFileName::DirName(folder).SameAs(wxFileName::DirName(m_places.journalFolders.front())))
            PruneSnapshots(folder, m_journal.serialNumber, KEPT_SNAPSHOTS);
        return true;
    }
    wxLogMessage("user settings not all back in the unit (%s); they stay in the open journal %s", m_outcome.why,
                 m_journal.path);
    m_outcome.stage = SettingsStage::Open;
    m_outcome.journalPath = m_journal.path;
    return false;
}
