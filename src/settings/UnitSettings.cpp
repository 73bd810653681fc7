// The settings exchange. Retrieval: the 22 group queries ("Main?", "Zone2?", ...) go out in one
// write, and the unit answers each with one line key=value per setting of the group; the answer
// is over when a second has passed without a new setting. Restore: one command key=value per
// setting, which the unit echoes; a setting without an echo is skipped after a short wait.
#include "settings/UnitSettings.h"

#include "serial/ComPort.h"
#include "settings/SettingsDefaults.h"

#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <vector>

namespace
{
// The answer is over once this long has passed without a new setting (a known key the unit had
// not yet reported). A unit that answers slowly but steadily is heard to its last line; lines that
// are no new setting (a status line, a key repeated) do not hold the retrieval open, so a unit
// that keeps talking still ends it.
const int QUIET_AFTER_NEW_SETTING_MS = 1000;
// A unit reporting new settings for this long is not answering as a unit does: the retrieval stops
// there and counts as incomplete. The whole answer takes 1.5 s on the wire.
const int RETRIEVAL_BACKSTOP_MS = 60000;
const int ECHO_WAIT_MS = 50;
// After the last command, echoes still missing get this many echo waits more to come in.
const int LATE_ECHO_GRACE_FACTOR = 10;
// Main firmware from this version on knows other video formats for Source10 than the tuner.
const char* const SOURCE10_FORMATS_VERSION = "v1.37";
const char* const SOURCE10_TUNER_LINE = "Source10.VideoFormat=Tuner";

const unsigned char CR = 0x0D;
const unsigned char NON_ASCII_REPLACEMENT = '_';

wxString RetrievalQuery()
{
    wxString query;
    for (const char* group : SETTINGS_GROUPS)
        query << group << "?\r";
    return query;
}

// A received line back to the bytes it came from: the port keeps one character per byte.
std::string LineBytes(const wxString& line)
{
    std::string bytes;
    bytes.reserve(line.length());
    for (wxString::const_iterator it = line.begin(); it != line.end(); ++it)
    {
        const wxUniChar::value_type code = (*it).GetValue();
        bytes.push_back(code < 0x100 ? static_cast<char>(code) : NON_ASCII_REPLACEMENT);
    }
    return bytes;
}

wxString BytesText(const std::string& bytes)
{
    wxString text;
    for (unsigned char byte : bytes)
        text += wxUniChar(static_cast<unsigned int>(byte));
    return text;
}
} // namespace

CUnitSettings::CUnitSettings() : m_echoWaitMs(ECHO_WAIT_MS), m_backstopMs(RETRIEVAL_BACKSTOP_MS)
{
    Reset();
}

CUnitSettings::~CUnitSettings() = default;

void CUnitSettings::Reset()
{
    m_values.clear();
    for (const auto& entry : SettingsDefaults())
        m_values.insert(entry);
    m_reported = 0;
    m_echoed = 0;
    m_lateEchoes = 0;
    m_retrievalCut = false;
}

void CUnitSettings::AdjustSettingLine(wxString& line, const wxString& mainVersion)
{
    const size_t dot = line.find('.');
    const size_t equals = line.find('=');
    if (dot == wxString::npos || equals == wxString::npos || equals < dot)
        return;
    if (line.substr(0, dot) == "Source10" && line.substr(dot + 1, equals - dot - 1) == "VideoFormat"
        && mainVersion.compare(SOURCE10_FORMATS_VERSION) < 0)
        line = SOURCE10_TUNER_LINE;
}

bool CUnitSettings::GetValue(const std::string& key, wxString& value) const
{
    const auto entry = m_values.find(key);
    if (entry == m_values.end())
        return false;
    value = BytesText(entry->second);
    return true;
}

bool CUnitSettings::SetValue(const std::string& key, const wxString& value)
{
    const auto entry = m_values.find(key);
    if (entry == m_values.end())
        return false;
    std::string bytes;
    for (wxString::const_iterator it = value.begin(); it != value.end(); ++it)
    {
        const wxUniChar::value_type code = (*it).GetValue();
        bytes.push_back(code < 0x80 ? static_cast<char>(code) : NON_ASCII_REPLACEMENT);
    }
    entry->second = bytes;
    return true;
}

bool CUnitSettings::SetUnitBytes(const std::string& key, const std::string& bytes)
{
    const auto entry = m_values.find(key);
    if (entry == m_values.end())
        return false;
    entry->second = bytes;
    return true;
}

void CUnitSettings::Retrieve(CComPort& port, CLoadHost& host, const wxString& mainVersion, bool logSettings)
{
    using Clock = std::chrono::steady_clock;
    wxLogMessage("retrieve current user settings");
    port.SendCommand(RetrievalQuery(), true, true);
    std::set<std::string> reported;
    m_retrievalCut = false;
    const Clock::time_point start = Clock::now();
    const Clock::time_point backstop = start + std::chrono::milliseconds(m_backstopMs);
    Clock::time_point quietUntil = start + std::chrono::milliseconds(QUIET_AFTER_NEW_SETTING_MS);
    wxString line;
    while (!host.IsCancelled())
    {
        // The unit still has time to report a new setting past the backstop: the backstop ends it.
        const bool backstopFirst = backstop <= quietUntil;
        const Clock::time_point until = backstopFirst ? backstop : quietUntil;
        const long long waitMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        // A reader that wakes late (a busy PC) still takes the lines that arrived meanwhile: with
        // its time used up, ReadLine completes a line from the bytes already there.
        if (!port.ReadLine(line, static_cast<int>(std::max<long long>(waitMs, 0))))
        {
            if (backstopFirst && port.IsOpen())
            {
                m_retrievalCut = true;
                wxLogMessage("settings retrieval stopped after %u ms: the unit was still reporting settings",
                             static_cast<unsigned>(m_backstopMs));
            }
            break;
        }
        if (line.length() > SETTINGS_LINE_MAX)
        {
            // No setting is that long; such a line could not be kept in a snapshot either.
            wxLogMessage("ignored a line of %zu characters in the settings", line.length());
            continue;
        }
        const wxString received = line;
        AdjustSettingLine(line, mainVersion);
        const std::string bytes = LineBytes(line);
        const size_t equals = bytes.find('=');
        if (equals == 0)
            continue;
        // A line without "=" names no value: a key the table never holds.
        const auto entry = equals == std::string::npos ? m_values.end() : m_values.find(bytes.substr(0, equals));
        if (entry == m_values.end())
        {
            if (logSettings)
                wxLogMessage("%s", received);
            continue;
        }
        if (reported.insert(entry->first).second)
            quietUntil = Clock::now() + std::chrono::milliseconds(QUIET_AFTER_NEW_SETTING_MS);
        const std::string value = bytes.substr(equals + 1);
        if (entry->second != value)
        {
            if (logSettings)
                wxLogMessage("%s", line);
            entry->second = value;
        }
    }
    m_reported = reported.size();
    wxLogMessage("unit reported %zu of %zu settings", m_reported, m_values.size());
    if (m_retrievalCut)
        wxLogMessage("user settings incomplete: the unit's answer was cut off");
}

void CUnitSettings::Restore(CComPort& port, CLoadHost& host, bool logSettings)
{
    const SettingsRestoreResult result = SendSettings(port, host, m_values, logSettings, m_echoWaitMs);
    m_echoed = result.echoed;
    m_lateEchoes = result.lateEchoes;
    if (!result.cancelled)
        wxLogMessage("%zu of %zu settings got no echo", result.sent - result.echoed, m_values.size());
    if (result.lateEchoes > 0)
        wxLogMessage("%zu echoes came after their wait", result.lateEchoes);
}

SettingsRestoreResult SendSettings(CComPort& port, CLoadHost& host, const CUnitSettings::Values& values,
                                   bool logSettings, int echoWaitMs)
{
    SettingsRestoreResult result;
    wxLogMessage("restore user settings");
    const size_t count = values.size();
    // Commands whose echo did not come within the wait. The echo may still come while the loader
    // waits for a later one: a USB adapter holds it for its latency timer, a busy PC runs the
    // loader late. The command's own line coming back still tells that the unit took the setting;
    // any other line (a status line with another value) does not.
    std::vector<wxString> unechoed;
    auto takeLateEcho = [&](const wxString& line) {
        const auto it = std::find_if(unechoed.begin(), unechoed.end(),
                                     [&](const wxString& command) { return line.IsSameAs(command, false); });
        if (it == unechoed.end())
            return;
        unechoed.erase(it);
        ++result.echoed;
        ++result.lateEchoes;
        if (logSettings)
            wxLogMessage("late echo: %s", line);
    };
    for (const auto& entry : values)
    {
        if (host.IsCancelled())
        {
            result.cancelled = true;
            wxLogMessage("restore user settings cancelled after %zu of %zu settings", result.sent, count);
            return result;
        }
        host.SetProgress(static_cast<int>(100 * (result.sent + 1) / count));
        std::vector<unsigned char> command;
        command.reserve(entry.first.size() + entry.second.size() + 3);
        command.push_back(CR);
        command.insert(command.end(), entry.first.begin(), entry.first.end());
        command.push_back('=');
        command.insert(command.end(), entry.second.begin(), entry.second.end());
        command.push_back(CR);
        port.Write(command.data(), static_cast<int>(command.size()));
        if (port.Lost())
        {
            wxLogMessage("restore user settings stopped: the port was lost after %zu of %zu settings", result.sent,
                         count);
            return result;
        }
        ++result.sent;
        // The echo holds the key; its dots match any character.
        wxString echo;
        if (port.WaitForLine(echo, wxString::FromAscii(entry.first.c_str()), true, echoWaitMs, takeLateEcho))
        {
            ++result.echoed;
            continue;
        }
        // As a received line holds it: one character per byte.
        const wxString text = BytesText(entry.first + "=" + entry.second);
        unechoed.push_back(text);
        if (logSettings)
            wxLogMessage("%s", text);
    }
    const auto graceEnd =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(echoWaitMs * LATE_ECHO_GRACE_FACTOR);
    wxString line;
    while (!unechoed.empty() && !host.IsCancelled() && !port.Lost())
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(graceEnd - std::chrono::steady_clock::now()).count();
        if (left <= 0 || !port.ReadLine(line, static_cast<int>(left)))
            break;
        takeLateEcho(line);
    }
    wxLogMessage("restore user settings complete");
    return result;
}
