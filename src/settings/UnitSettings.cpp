// The settings exchange. Retrieval: the 22 group queries ("Main?", "Zone2?", ...) go out in one
// write, and the unit answers each with one line key=value per setting of the group; the answer
// is over when no line has come for a second, or at a cap when the unit keeps talking. Restore: one command key=value per setting, which
// the unit echoes; a setting without an echo is skipped after a short wait.
#include "settings/UnitSettings.h"

#include "serial/ComPort.h"
#include "settings/SettingsDefaults.h"

#include <wx/log.h>

#include <chrono>
#include <set>
#include <vector>

namespace
{
// The answer is over when no line has come for this long.
const int GROUP_ANSWER_LINE_TIMEOUT_MS = 1000;
// The answer is 615 lines key=value: 17,260 bytes with the defaults (28 a line, the longest 48),
// 1.5 s on the wire. Even at 64 bytes a line they take 615 x 64 x 10 bits / 115200 bit/s = 3416 ms.
// A unit still talking at twice that sends something else (a status line every few hundred ms,
// for as long as it runs), and the retrieval goes on with what it has.
const int UNIT_BIT_RATE = 115200;
const int BITS_PER_BYTE = 10;
const int LONG_SETTING_LINE_BYTES = 64;
const int GROUP_ANSWER_WIRE_MS =
    static_cast<int>(SETTINGS_KEY_COUNT * LONG_SETTING_LINE_BYTES * BITS_PER_BYTE * 1000 / UNIT_BIT_RATE);
const int RETRIEVAL_CAP_MS = 2 * GROUP_ANSWER_WIRE_MS;
const int ECHO_WAIT_MS = 50;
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

CUnitSettings::CUnitSettings() : m_echoWaitMs(ECHO_WAIT_MS)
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
    m_unechoed = 0;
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

void CUnitSettings::Retrieve(CComPort& port, CLoadHost& host, const wxString& mainVersion, bool logSettings)
{
    wxLogMessage("retrieve current user settings");
    port.SendCommand(RetrievalQuery(), true, true);
    std::set<std::string> reported;
    const auto start = std::chrono::steady_clock::now();
    wxString line;
    while (!host.IsCancelled())
    {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (elapsed >= RETRIEVAL_CAP_MS)
        {
            wxLogMessage("settings retrieval ended after %u ms: the unit kept talking", static_cast<unsigned>(elapsed));
            break;
        }
        if (!port.ReadLine(line, GROUP_ANSWER_LINE_TIMEOUT_MS))
            break;
        const wxString received = line;
        AdjustSettingLine(line, mainVersion);
        const std::string bytes = LineBytes(line);
        const size_t equals = bytes.find('=');
        if (equals == 0)
            continue;
        const std::string key = bytes.substr(0, equals);
        const auto entry = m_values.find(key);
        if (entry == m_values.end())
        {
            if (logSettings)
                wxLogMessage("%s", received);
            continue;
        }
        reported.insert(key);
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
}

void CUnitSettings::Restore(CComPort& port, CLoadHost& host, bool logSettings)
{
    const SettingsRestoreResult result = SendSettings(port, host, m_values, logSettings, m_echoWaitMs);
    m_unechoed = result.sent - result.echoed;
    if (!result.cancelled)
        wxLogMessage("%zu of %zu settings got no echo", m_unechoed, m_values.size());
}

SettingsRestoreResult SendSettings(CComPort& port, CLoadHost& host, const CUnitSettings::Values& values,
                                   bool logSettings, int echoWaitMs)
{
    SettingsRestoreResult result;
    wxLogMessage("restore user settings");
    const size_t count = values.size();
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
        ++result.sent;
        // The echo holds the key; its dots match any character.
        if (port.WaitFor(wxString::FromAscii(entry.first.c_str()), true, echoWaitMs))
            ++result.echoed;
        else if (logSettings)
            wxLogMessage("%s", BytesText(entry.first + "=" + entry.second));
    }
    wxLogMessage("restore user settings complete");
    return result;
}
