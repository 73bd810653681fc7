// The unit's user settings: a snapshot of the 615 known keys, read from the unit before its main
// firmware is replaced and written back afterwards.
#pragma once

#include "loaders/LoadHost.h"
#include "serial/ComPort.h"

#include <wx/string.h>

#include <map>
#include <string>
#include <vector>

class CComPort;

// The longest setting line key=value, its line end not counted, that a retrieval takes and a
// settings file holds: one rule for what a snapshot keeps and what the file reader accepts. A
// source name or a list the unit keeps as one value stays well inside it.
const size_t SETTINGS_LINE_MAX = 65536;
// The echoes of a restore come through the port's line reader, which takes lines up to its own bound.
static_assert(SETTINGS_LINE_MAX <= LINE_LENGTH_MAX, "a setting's echo fits a line of the port");

class CUnitSettings
{
public:
    // Values travel as the bytes the unit sent, so that text outside ASCII (a source name with an
    // accented letter) goes back unchanged.
    using Values = std::map<std::string, std::string>;

    CUnitSettings();
    virtual ~CUnitSettings();

    // Every key back to its default.
    void Reset();

    // What the last Retrieve came to.
    struct SettingsRead
    {
        size_t reported = 0;                   // known keys the unit reported
        std::vector<std::string> silentGroups; // groups that never answered, also when asked again
        // Known keys missing from every answer of a group that answered, also when asked for singly.
        std::vector<std::string> absentKeys;
        // Of those, the keys the unit never named at all (not even as a line without a value): a
        // line lost each time, or a setting this unit's firmware lacks; which, the loader cannot
        // tell, so the read is not whole.
        std::vector<std::string> unheardKeys;
        bool overlongLine = false;             // a line longer than SETTINGS_LINE_MAX came
        bool cut = false;                      // the backstop ended it while the unit still talked
        bool cancelled = false;
        bool portLost = false; // the port was lost or failed while the unit answered
        // Every group answered with every key and nothing was cut off: what was read is the whole
        // of the unit's settings.
        bool Complete() const;
    };

    // Sends the 22 group queries and takes over the value of every known key that the unit
    // reports. A group has answered once a line of any of its keys came, known or not
    // ("Preset1.Foo" answers for Preset1). The answer is over once a second passes without a
    // byte from the unit (any line holds it open: status lines, unknown keys), or once every asked
    // key has sent a line: at once when nothing more has come by then and no line is under way,
    // else a moment after the last line. Then the groups that did not answer are
    // asked again, and the known keys missing from the groups that did are asked for one by one
    // ("Main.Bass?"), each a bounded number of times; a key still missing after that is logged,
    // not counted as reported, and leaves the read incomplete. A minute after the first query
    // (the backstop, the port's UnitTimings::retrievalBackstop) the retrieval stops even while the unit talks, and then counts as cut off.
    // Lines end at CR or LF; a line without "=" or with a key outside the table is no value, and
    // a line longer than SETTINGS_LINE_MAX is not taken and makes the read incomplete. Keys the
    // unit did not report keep their values. LastRead tells what it came to.
    void Retrieve(CComPort& port, CLoadHost& host, const wxString& mainVersion, bool logSettings);
    // Sends every key with its value, in key order, waiting a moment for each echo (the port's
    // UnitTimings::settingsEcho; a unit that echoes nothing costs 615 times it); progress on
    // the host's bar. Stops early only when the load is cancelled.
    void Restore(CComPort& port, CLoadHost& host, bool logSettings);

    // Firmware before v1.37 knew only the tuner as the video format of Source10: a received
    // Source10.VideoFormat line then becomes "Source10.VideoFormat=Tuner". Not when the version is
    // not known (empty).
    static void AdjustSettingLine(wxString& line, const wxString& mainVersion);

    const Values& GetValues() const { return m_values; }
    // A value as text (each byte one character), or false for a key outside the 615.
    bool GetValue(const std::string& key, wxString& value) const;
    // A value given as text, not received from the unit: it goes out as 7-bit ASCII, any other
    // character as "_". False (and nothing changed) for a key outside the 615.
    bool SetValue(const std::string& key, const wxString& value);
    // A value as the unit sends it, its bytes kept as they are (as Retrieve stores them). False
    // (and nothing changed) for a key outside the 615.
    bool SetUnitBytes(const std::string& key, const std::string& bytes);

    const SettingsRead& LastRead() const { return m_read; }
    // The values of the keys the last Retrieve heard, as the unit sent them (after
    // AdjustSettingLine); keys it did not hear are not in it.
    Values ReportedValues() const { return m_reportedValues; }

    // How many known keys the last Retrieve heard from the unit (LastRead().reported), and how
    // many commands of the last Restore were echoed (fewer than the 615 also when it was cancelled).
    size_t GetReportedCount() const { return m_read.reported; }
    size_t GetEchoedCount() const { return m_echoed; }
    // Of the echoed, those that came only after the loader had stopped waiting for them.
    size_t GetLateEchoCount() const { return m_lateEchoes; }
    // The last Retrieve heard the unit (or was cut off while it talked) but what it holds is not
    // the whole of the unit's settings: LastRead() is not Complete(). False after Reset, and for
    // a retrieval that heard nothing and was not cut (GetReportedCount() tells that one).
    // (A setting that never came counts: the read is not the whole of the unit's settings.)
    bool WasRetrievalCut() const { return (m_read.reported > 0 || m_read.cut) && !m_read.Complete(); }


private:
    Values m_values;
    SettingsRead m_read;
    Values m_reportedValues;
    size_t m_echoed = 0;
    size_t m_lateEchoes = 0;
};

// What a run of set commands came to.
struct SettingsRestoreResult
{
    size_t sent = 0;   // set commands written to the unit
    size_t echoed = 0; // of them, echoed by the unit
    size_t lateEchoes = 0; // of the echoed, those that came after their wait (by the end of the restore)
    bool cancelled = false;
    bool writeFailed = false; // a command could not be written whole: the rest was not sent
};

// Sends one set command key=value for every entry of values, in their order, each waiting up to
// echoWaitMs for the unit's echo of the key (a command of more than a few hundred bytes longer, by
// the time it and its echo take on the line); the progress on the host's bar. Values go out as
// their bytes, unchanged. A command whose echo (its own line) comes later, while a later command
// waits or in a short grace after the last, counts as echoed. Logs "restore user settings", with
// logSettings every command that got no echo in its wait and every late echo, and "restore user
// settings complete" (or that it was cancelled, which stops it).
SettingsRestoreResult SendSettings(CComPort& port, CLoadHost& host, const CUnitSettings::Values& values,
                                   bool logSettings, int echoWaitMs);

// What setting a USB adapter's latency timer from timerMs to lowTimerMs would save a write-back of
// the settings at bitRate, in seconds. The write-back is SETTINGS_KEY_COUNT stop-and-wait
// exchanges, a set command and its echo each, the echo shorter than an adapter's packet: the
// adapter holds it until its timer runs out. An exchange that takes less than the timer on the
// line (the command and the echo, ten bits a byte) is held to a whole period, since the next
// command leaves when the echo is handed on; a longer one waits half a period on average. The
// exchanges are counted with the lengths of the default values; a unit's own are much the same.
double LatencyTimerSavingSeconds(int timerMs, int lowTimerMs, int bitRate);
