// The unit's user settings: a snapshot of the 615 known keys, read from the unit before its main
// firmware is replaced and written back afterwards.
#pragma once

#include "loaders/LoadHost.h"

#include <wx/string.h>

#include <map>
#include <string>

class CComPort;

// The longest setting line key=value, its line end not counted, that a retrieval takes and a
// settings file holds: one rule for what a snapshot keeps and what the file reader accepts.
const size_t SETTINGS_LINE_MAX = 4096;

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

    // Sends the 22 group queries and takes over the value of every known key that the unit
    // reports, until a second passes without a new setting (a known key not yet reported), or
    // (logged, and the retrieval then counts as cut off) at a backstop of a minute. Lines without
    // "=", keys outside the table and lines longer than SETTINGS_LINE_MAX are ignored. Keys the
    // unit did not report keep their values.
    void Retrieve(CComPort& port, CLoadHost& host, const wxString& mainVersion, bool logSettings);
    // Sends every key with its value, in key order, waiting a moment for each echo; progress on
    // the host's bar. Stops early only when the load is cancelled.
    void Restore(CComPort& port, CLoadHost& host, bool logSettings);

    // Firmware before v1.37 knew only the tuner as the video format of Source10: a received
    // Source10.VideoFormat line then becomes "Source10.VideoFormat=Tuner".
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

    // How many known keys the last Retrieve heard from the unit, and how many commands of the
    // last Restore were echoed (fewer than the 615 also when it was cancelled).
    size_t GetReportedCount() const { return m_reported; }
    size_t GetEchoedCount() const { return m_echoed; }
    // Of the echoed, those that came only after the loader had stopped waiting for them.
    size_t GetLateEchoCount() const { return m_lateEchoes; }
    // The last Retrieve ended at its backstop while the unit was still reporting settings: what
    // it holds is not the whole of the unit's settings.
    bool WasRetrievalCut() const { return m_retrievalCut; }

    // How long Restore waits for each echo. A unit that echoes nothing costs 615 times this;
    // tests that play such a unit shorten it.
    void SetEchoWait(int milliseconds) { m_echoWaitMs = milliseconds; }
    // How long Retrieve goes on while the unit keeps reporting new settings; tests shorten it.
    void SetRetrievalBackstop(int milliseconds) { m_backstopMs = milliseconds; }

private:
    Values m_values;
    size_t m_reported = 0;
    size_t m_echoed = 0;
    size_t m_lateEchoes = 0;
    bool m_retrievalCut = false;
    int m_echoWaitMs;
    int m_backstopMs;
};

// What a run of set commands came to.
struct SettingsRestoreResult
{
    size_t sent = 0;   // set commands written to the unit
    size_t echoed = 0; // of them, echoed by the unit
    size_t lateEchoes = 0; // of the echoed, those that came after their wait (by the end of the restore)
    bool cancelled = false;
};

// Sends one set command key=value for every entry of values, in their order, each waiting up to
// echoWaitMs for the unit's echo of the key; the progress on the host's bar. Values go out as
// their bytes, unchanged. A command whose echo (its own line) comes later, while a later command
// waits or in a short grace after the last, counts as echoed. Logs "restore user settings", with
// logSettings every command that got no echo in its wait and every late echo, and "restore user
// settings complete" (or that it was cancelled, which stops it).
SettingsRestoreResult SendSettings(CComPort& port, CLoadHost& host, const CUnitSettings::Values& values,
                                   bool logSettings, int echoWaitMs);
