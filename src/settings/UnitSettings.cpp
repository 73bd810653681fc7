// The settings exchange. Retrieval: the 22 group queries ("Main?", "Zone2?", ...) go out in one
// write, and the unit answers each with one line key=value per setting of the group; the answer
// is over when the unit has gone quiet. Groups that did not answer are asked again, and keys
// missing from a group's answer are asked for one by one. Restore: one command key=value per
// setting, which the unit echoes; a setting without an echo is skipped after a short wait.
#include "settings/UnitSettings.h"

#include "serial/ComPort.h"
#include "settings/SettingsDefaults.h"

#include <wx/log.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
#include <set>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// The answer is over once the port's UnitTimings::settingsQuiet has passed without a line naming a
// key not heard before in this read, known to the table or not: a unit that answers slowly but
// steadily, or with many lines of its own first, is heard to its last line, while a unit that
// repeats a status line every few milliseconds still ends it. Once every key asked for has sent a
// line, the answer is over UnitTimings::settingsSettled after the last line: what may still follow
// (a key of the unit's own) holds no value the loader takes. The answer
// ends sooner, on the line that completes it, when nothing more of the unit's is on its way then
// (see Listen).
// A line this long still coming in is a value on its way (the answer goes on), not a status line.
const size_t LONG_LINE_IN_FLIGHT = 256;
// The whole retrieval, all its rounds, stops at the port's UnitTimings::retrievalBackstop even while
// the unit still talks, and then counts as incomplete: a unit that never stops talking cannot hold
// the load.
// How often the groups that did not answer are asked again. A unit busy past the quiet before a
// group's answer answers the first query late or the next one.
const int GROUP_ASKS_AGAIN = 3;
// How often the keys missing from a group's answer (a line lost to noise) are asked for singly.
// A key this unit's firmware does not have costs a quiet second each time, so fewer.
const int KEY_ASKS_SINGLY = 2;
// The echo wait is made for set commands up to this long; a longer one and its echo each take
// their time on the line, which its wait gets on top (the echo is read as one line within it).
const size_t SHORT_COMMAND_BYTES = 256;
// After the last command, echoes still missing get this many echo waits more to come in.
const int LATE_ECHO_GRACE_FACTOR = 10;
// Main firmware from this version on knows other video formats for Source10 than the tuner.
const char* const SOURCE10_FORMATS_VERSION = "v1.37";
const char* const SOURCE10_TUNER_LINE = "Source10.VideoFormat=Tuner";

const unsigned char CR = 0x0D;
const unsigned char LF = 0x0A;
const unsigned char NON_ASCII_REPLACEMENT = '_';
const size_t GROUP_COUNT = std::size(SETTINGS_GROUPS);
const size_t NO_GROUP = GROUP_COUNT;

// How long the command of length bytes and its echo take on the line beyond what the plain echo
// wait is made for.
int LongCommandMs(const CComPort& port, size_t length)
{
    const int bitRate = port.GetBitRate();
    if (bitRate <= 0 || length <= SHORT_COMMAND_BYTES)
        return 0;
    // Ten bits a byte (8N1), there and back.
    return static_cast<int>(2 * (length - SHORT_COMMAND_BYTES) * 10 * 1000 / static_cast<size_t>(bitRate));
}

// Takes what the unit still sends until it has been quiet for a moment (or at most limitMs): the
// rest of an answer the loader no longer needs.
void DrainUntilQuiet(CComPort& port, int limitMs)
{
    const int QUIET_MS_AFTER_LONG_ECHO = 30;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    unsigned char buffer[4096];
    while (std::chrono::steady_clock::now() < end)
    {
        if (port.ReadAvailable(buffer, static_cast<int>(sizeof buffer), QUIET_MS_AFTER_LONG_ECHO) <= 0)
            return;
    }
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

// The group a key belongs to, by the name before its first dot ("Preset1.Foo": Preset1), or
// NO_GROUP.
size_t GroupOf(const std::string& key)
{
    const size_t dot = key.find('.');
    if (dot == std::string::npos)
        return NO_GROUP;
    for (size_t i = 0; i < GROUP_COUNT; ++i)
    {
        if (key.compare(0, dot, SETTINGS_GROUPS[i]) == 0)
            return i;
    }
    return NO_GROUP;
}

wxString Counted(size_t count, const char* one, const char* many)
{
    return wxString::Format("%zu %s", count, count == 1 ? one : many);
}

wxString Joined(const std::vector<std::string>& names)
{
    wxString text;
    for (const std::string& name : names)
        text << (text.empty() ? "" : " ") << name;
    return text;
}

// One retrieval's reading of the unit's answers: bytes split into lines at CR and LF as they come,
// over all its rounds (a line the unit had begun when one round went quiet ends in the next), and
// what the lines told of the groups and keys.
class SettingsReader
{
public:
    enum class End
    {
        Quiet,     // the unit went quiet
        Cut,       // the backstop came while it still talked
        Cancelled,
        Lost,      // the port was lost or failed
    };

    SettingsReader(CComPort& port, CLoadHost& host, const wxString& mainVersion, bool logSettings,
                   CUnitSettings::Values& values, CUnitSettings::Values& reported, bool& overlong,
                   Clock::time_point backstop)
        : m_port(port), m_host(host), m_mainVersion(mainVersion), m_logSettings(logSettings), m_values(values),
          m_reported(reported), m_overlong(overlong), m_backstop(backstop)
    {
        m_answered.fill(false);
        m_line.reserve(256);
    }

    Clock::time_point Backstop() const { return m_backstop; }

    // The queries "name?" in one write, framed by CR; false once the port is lost.
    bool Ask(const std::vector<std::string>& names)
    {
        wxString text;
        for (const std::string& name : names)
            text << name << "?\r";
        m_port.SendCommand(text, true, true);
        return !m_port.Lost();
    }

    // Takes what the unit sends until it is quiet (settingsQuiet without a byte; once every key in
    // awaited has sent a line, at once when nothing more has come and no line is under way, else
    // settingsSettled), the backstop, a cancel or a lost port. The first quiet counts from when the
    // queries have left the PC.
    End Listen(std::set<std::string> awaited)
    {
        Clock::time_point quietUntil = m_port.AnswerDeadline(m_port.Timings().settingsQuiet.Ms());
        unsigned char buffer[4096];
        for (;;)
        {
            if (m_host.IsCancelled())
                return End::Cancelled;
            const bool backstopFirst = m_backstop <= quietUntil;
            const Clock::time_point until = backstopFirst ? m_backstop : quietUntil;
            const long long waitMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            // A reader that wakes late (a busy PC) still takes the bytes that arrived meanwhile:
            // with its time used up, the read takes what is there.
            const int first = m_port.ReadAvailable(buffer, 1, static_cast<int>(std::max<long long>(waitMs, 0)));
            if (first < 0)
                return End::Lost;
            if (first == 0)
                return backstopFirst ? End::Cut : End::Quiet;
            const int more = m_port.ReadAvailable(buffer + 1, static_cast<int>(sizeof buffer - 1), 0);
            m_progress = false;
            Take(buffer, 1 + std::max(more, 0), awaited);
            if (more < 0)
                return End::Lost;
            // Every key asked for has sent its line, and all that had come is taken, up to a line
            // end: the answer is over at once. A later line can only name a key the table does not
            // hold, or one already heard (a status line): the answer's values are all in. A line
            // already begun is still taken whole, as it may be such a repeat with a newer value.
            if (awaited.empty() && m_lineLength == 0)
            {
                const int late = m_port.ReadAvailable(buffer, static_cast<int>(sizeof buffer), 0);
                if (late < 0)
                    return End::Lost;
                if (late == 0)
                    return End::Quiet;
                Take(buffer, late, awaited);
            }
            const Clock::time_point now = Clock::now();
            // Only what the answer adds keeps it open: a key not heard before in this read (known
            // or not), or a long line still on its way. A status line that repeats a key (the
            // volume, every few milliseconds) is no part of the answer and must not hold it open.
            if (m_progress || m_lineLength > LONG_LINE_IN_FLIGHT)
                quietUntil = now + std::chrono::milliseconds(awaited.empty() ? m_port.Timings().settingsSettled.ms : m_port.Timings().settingsQuiet.ms);
            else if (awaited.empty())
                quietUntil = std::min(quietUntil, now + std::chrono::milliseconds(m_port.Timings().settingsSettled.ms));
            if (now >= m_backstop)
                return End::Cut;
        }
    }

    // The groups no line has answered for, in the order they are asked.
    std::vector<std::string> SilentGroups() const
    {
        std::vector<std::string> groups;
        for (size_t i = 0; i < GROUP_COUNT; ++i)
        {
            if (!m_answered[i])
                groups.push_back(SETTINGS_GROUPS[i]);
        }
        return groups;
    }

    // The known keys of groups that answered whose value did not come, in the unit's order; not
    // those whose line was too long for the loader, which asking again would only bring once more.
    std::vector<std::string> MissingKeys() const
    {
        std::vector<std::string> keys;
        for (const auto& entry : SettingsDefaults())
        {
            if (m_answered[GroupOf(entry.first)] && m_reported.count(entry.first) == 0
                && m_overlongKeys.count(entry.first) == 0)
                keys.push_back(entry.first);
        }
        return keys;
    }

    // Whether any line of the key came, with a value or without.
    bool Heard(const std::string& key) const { return m_heard.count(key) != 0; }

private:
    void Take(const unsigned char* bytes, int count, std::set<std::string>& awaited)
    {
        for (int i = 0; i < count; ++i)
        {
            const unsigned char byte = bytes[i];
            if (byte == CR || byte == LF)
            {
                if (m_lineLength > 0)
                    EndLine(awaited);
                continue;
            }
            // Past the bound only the length is kept: a unit that streams without line ends
            // cannot fill the memory.
            if (m_lineLength < SETTINGS_LINE_MAX)
                m_line.push_back(static_cast<char>(byte));
            ++m_lineLength;
        }
    }

    void EndLine(std::set<std::string>& awaited)
    {
        const size_t length = m_lineLength;
        std::string raw;
        raw.swap(m_line);
        m_lineLength = 0;
        if (length > SETTINGS_LINE_MAX)
            TakeOverlong(raw, length, awaited);
        else
            TakeLine(raw, awaited);
    }

    void TakeLine(const std::string& raw, std::set<std::string>& awaited)
    {
        const wxString received = BytesText(raw);
        wxString line = received;
        CUnitSettings::AdjustSettingLine(line, m_mainVersion);
        const std::string bytes = LineBytes(line);
        const size_t equals = bytes.find('=');
        if (equals == 0)
            return;
        // A line without "=" is a key without a value; its group has answered all the same.
        const std::string key = bytes.substr(0, equals);
        if (m_seen.insert(key).second)
            m_progress = true;
        NoteAnswered(key);
        const auto entry = m_values.find(key);
        if (entry != m_values.end())
            NoteHeard(key, awaited);
        if (entry == m_values.end() || equals == std::string::npos)
        {
            if (m_logSettings)
                wxLogMessage("%s", received);
            return;
        }
        const std::string value = bytes.substr(equals + 1);
        m_reported[key] = value;
        if (entry->second != value)
        {
            if (m_logSettings)
                wxLogMessage("%s", line);
            entry->second = value;
        }
    }

    // Not taken, as the value would be cut short; its key still answers for its group.
    void TakeOverlong(const std::string& head, size_t length, std::set<std::string>& awaited)
    {
        m_overlong = true;
        const size_t equals = head.find('=');
        const std::string key = equals == std::string::npos ? std::string() : head.substr(0, equals);
        m_progress = true;
        if (!key.empty())
            NoteAnswered(key);
        if (!key.empty() && m_values.count(key) != 0)
        {
            NoteHeard(key, awaited);
            m_overlongKeys.insert(key);
            wxLogMessage("a setting line of %zu bytes is longer than the loader takes (%s)", length, key);
        }
        else
        {
            wxLogMessage("a setting line of %zu bytes is longer than the loader takes", length);
        }
    }

    void NoteAnswered(const std::string& key)
    {
        const size_t group = GroupOf(key);
        if (group != NO_GROUP)
            m_answered[group] = true;
    }

    void NoteHeard(const std::string& key, std::set<std::string>& awaited)
    {
        m_heard.insert(key);
        awaited.erase(key);
    }

    CComPort& m_port;
    CLoadHost& m_host;
    const wxString m_mainVersion;
    const bool m_logSettings;
    CUnitSettings::Values& m_values;
    CUnitSettings::Values& m_reported;
    bool& m_overlong;
    const Clock::time_point m_backstop;
    // The line being received: its first SETTINGS_LINE_MAX bytes, and its whole length.
    std::string m_line;
    size_t m_lineLength = 0;
    // Indexed by group, with a slot for lines of no group.
    std::array<bool, GROUP_COUNT + 1> m_answered;
    std::set<std::string> m_heard;
    std::set<std::string> m_overlongKeys;
    // Every key a line of this read has named, known or not, and whether the bytes just taken
    // named a new one.
    std::set<std::string> m_seen;
    bool m_progress = false;
};

// The known keys of the named groups.
std::set<std::string> KeysOf(const std::vector<std::string>& groups)
{
    std::set<size_t> wanted;
    for (const std::string& group : groups)
        wanted.insert(GroupOf(group + "."));
    std::set<std::string> keys;
    for (const auto& entry : SettingsDefaults())
    {
        if (wanted.count(GroupOf(entry.first)) != 0)
            keys.insert(entry.first);
    }
    return keys;
}
} // namespace

bool CUnitSettings::SettingsRead::Complete() const
{
    return reported > 0 && silentGroups.empty() && unheardKeys.empty() && !overlongLine && !cut && !cancelled &&
           !portLost;
}

CUnitSettings::CUnitSettings()
{
    Reset();
}

CUnitSettings::~CUnitSettings() = default;

void CUnitSettings::Reset()
{
    m_values.clear();
    for (const auto& entry : SettingsDefaults())
        m_values.insert(entry);
    m_read = SettingsRead();
    m_reportedValues.clear();
    m_echoed = 0;
    m_lateEchoes = 0;
}

void CUnitSettings::AdjustSettingLine(wxString& line, const wxString& mainVersion)
{
    const size_t dot = line.find('.');
    const size_t equals = line.find('=');
    if (dot == wxString::npos || equals == wxString::npos || equals < dot)
        return;
    // A version that was not read (its line lost) is no old firmware: the value stays as sent.
    if (line.substr(0, dot) == "Source10" && line.substr(dot + 1, equals - dot - 1) == "VideoFormat"
        && !mainVersion.empty() && mainVersion.compare(SOURCE10_FORMATS_VERSION) < 0)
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
    using End = SettingsReader::End;
    wxLogMessage("retrieve current user settings");
    m_read = SettingsRead();
    m_reportedValues.clear();
    SettingsReader reader(port, host, mainVersion, logSettings, m_values, m_reportedValues, m_read.overlongLine,
                          Clock::now() + std::chrono::milliseconds(port.Timings().retrievalBackstop.ms));

    const std::vector<std::string> allGroups(std::begin(SETTINGS_GROUPS), std::end(SETTINGS_GROUPS));
    End end = reader.Ask(allGroups) ? reader.Listen(KeysOf(allGroups)) : End::Lost;
    int groupAsks = 0;
    int keyAsks = 0;
    // Whether every group and key got all the asking it could have.
    bool askedOut = false;
    while (end == End::Quiet)
    {
        std::vector<std::string> groups = reader.SilentGroups();
        std::vector<std::string> keys = reader.MissingKeys();
        if (groups.empty() || groupAsks == GROUP_ASKS_AGAIN)
            groups.clear();
        if (keys.empty() || keyAsks == KEY_ASKS_SINGLY)
            keys.clear();
        if (groups.empty() && keys.empty())
        {
            askedOut = true;
            break;
        }
        if (host.IsCancelled())
        {
            end = End::Cancelled;
            break;
        }
        // No time left for another answer.
        if (Clock::now() >= reader.Backstop())
            break;
        std::set<std::string> awaited = KeysOf(groups);
        if (!groups.empty())
        {
            ++groupAsks;
            wxLogMessage("asking again %s that did not answer: %s", Counted(groups.size(), "group", "groups"),
                         Joined(groups));
        }
        if (!keys.empty())
        {
            ++keyAsks;
            awaited.insert(keys.begin(), keys.end());
            wxLogMessage("asking singly for %s missing from their group's answer",
                         Counted(keys.size(), "setting", "settings"));
        }
        std::vector<std::string> names = groups;
        names.insert(names.end(), keys.begin(), keys.end());
        end = reader.Ask(names) ? reader.Listen(std::move(awaited)) : End::Lost;
    }

    m_read.cut = end == End::Cut;
    m_read.cancelled = end == End::Cancelled;
    m_read.portLost = end == End::Lost;
    m_read.reported = m_reportedValues.size();
    m_read.silentGroups = reader.SilentGroups();
    if (m_read.cut)
        wxLogMessage("settings retrieval stopped after %u ms: the unit was still reporting settings",
                     port.Timings().retrievalBackstop.ms);
    if (askedOut)
    {
        m_read.absentKeys = reader.MissingKeys();
        for (const std::string& key : m_read.absentKeys)
        {
            if (reader.Heard(key))
            {
                wxLogMessage("the unit sent no value for %s", key);
            }
            else
            {
                wxLogMessage("no line of the unit named %s", key);
                m_read.unheardKeys.push_back(key);
            }
        }
    }
    wxLogMessage("unit reported %zu of %zu settings", m_read.reported, m_values.size());
    if (m_read.Complete())
        return;
    std::vector<wxString> missing;
    if (!m_read.silentGroups.empty())
        missing.push_back(wxString::Format("%s did not answer: %s",
                                           Counted(m_read.silentGroups.size(), "group", "groups"),
                                           Joined(m_read.silentGroups)));
    if (!m_read.unheardKeys.empty())
        missing.push_back(wxString::Format("%s never sent: %s", Counted(m_read.unheardKeys.size(), "setting", "settings"),
                                           Joined(m_read.unheardKeys)));
    if (m_read.overlongLine)
        missing.push_back("a line was longer than the loader takes");
    if (m_read.cut)
        missing.push_back("the unit's answer was cut off");
    if (m_read.cancelled)
        missing.push_back("the retrieval was cancelled");
    if (m_read.portLost)
        missing.push_back("the port was lost");
    if (missing.empty())
        missing.push_back("the unit reported no settings");
    wxString text = "settings incomplete: ";
    for (size_t i = 0; i < missing.size(); ++i)
        text << (i == 0 ? "" : "; ") << missing[i];
    wxLogMessage("%s", text);
}

void CUnitSettings::Restore(CComPort& port, CLoadHost& host, bool logSettings)
{
    const SettingsRestoreResult result = SendSettings(port, host, m_values, logSettings, port.Timings().settingsEcho.Ms());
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
        const bool written = port.Write(command.data(), static_cast<int>(command.size()));
        if (port.Lost())
        {
            wxLogMessage("restore user settings stopped: the port was lost after %zu of %zu settings", result.sent,
                         count);
            return result;
        }
        if (!written)
        {
            // Part of the command may be on its way: another command now would end it with its CR
            // and the unit would take the cut value. Nothing more goes out; the caller keeps the
            // settings for another write-back.
            result.writeFailed = true;
            wxLogMessage("restore user settings stopped: a setting could not be written after %zu of %zu settings",
                         result.sent, count);
            return result;
        }
        ++result.sent;
        // The echo holds the key; its dots match any character.
        wxString echo;
        if (port.WaitForLine(echo, wxString::FromAscii(entry.first.c_str()), true,
                             echoWaitMs + LongCommandMs(port, command.size()), takeLateEcho))
        {
            ++result.echoed;
            // A firmware that repeats each command line before it answers sends a long value twice:
            // the next long command must not go out while the second copy still comes, or the two
            // streams fill the line's buffers in both directions and the command is cut off.
            if (command.size() > SHORT_COMMAND_BYTES)
                DrainUntilQuiet(port, LongCommandMs(port, command.size()) + echoWaitMs);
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

namespace
{
// How long one exchange of line time lineMs waits in an adapter with the given timer.
double AdapterHoldMs(double lineMs, int timerMs)
{
    if (timerMs <= 0)
        return 0;
    return lineMs < timerMs ? timerMs - lineMs : timerMs / 2.0;
}
} // namespace

double LatencyTimerSavingSeconds(int timerMs, int lowTimerMs, int bitRate)
{
    if (bitRate <= 0 || timerMs <= lowTimerMs)
        return 0;
    double savedMs = 0;
    for (const auto& entry : SettingsDefaults())
    {
        // CR key=value CR out, key=value CR back.
        const size_t line = entry.first.size() + 1 + entry.second.size();
        const double lineMs = (line + 2 + line + 1) * 10 * 1000.0 / bitRate;
        savedMs += AdapterHoldMs(lineMs, timerMs) - AdapterHoldMs(lineMs, lowTimerMs);
    }
    return savedMs / 1000;
}
