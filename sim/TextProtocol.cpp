// Normal operation: the firmware's command parser ends a command at CR, and at CR only; a LF
// right after a CR is the rest of a CR LF line end and is dropped, any other LF is a byte of the
// command, which the unit then does not understand. Queries "key?" are answered "key=value",
// group queries "Group?" with one line per setting of the group, set commands "key=value" are
// stored byte for byte and echoed. Anything else is ignored, as the unit's firmware does.
// Variants of the firmware repeat every command line first (--echo), report a setting now and
// then by themselves, as when someone turns the volume knob (--status-every, or once a while after
// a group answer: --status-after-group), and take their time over the group answers
// (--group-pause-ms, --answer-line-ms, and --group-pause for the first answer of a group). Noise may take a line from an answer (--lose-line). A firmware that
// starts takes its time before it listens (--start-ms).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string>

#include "Protocols.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kStatusKey = "Main.Volume";

// The unsolicited status lines: one every period, between the lines the unit reads and between
// the lines of a paced answer; and one a while after a group answer, when asked for.
class StatusLines {
public:
    StatusLines(int everyMs, int afterGroupMs)
        : m_every(everyMs), m_next(Clock::now() + m_every), m_afterGroup(afterGroupMs)
    {
    }

    // A group's answer has gone out: the one status line after it is due a while from now.
    void GroupAnswered()
    {
        if (m_afterGroup.count() > 0)
            m_once = Clock::now() + m_afterGroup;
    }

    // Sends the status line if it is due; the milliseconds until the next one (-1: never).
    int SendDue(Link& link, Unit& unit)
    {
        const auto now = Clock::now();
        if (m_every.count() > 0 && now >= m_next) {
            Send(link, unit);
            m_next += m_every;
            if (m_next <= now)
                m_next = now + m_every;
        }
        if (m_once && now >= *m_once) {
            Send(link, unit);
            m_once.reset();
        }
        long long left = -1;
        if (m_every.count() > 0)
            left = std::chrono::duration_cast<std::chrono::milliseconds>(m_next - now).count();
        if (m_once) {
            const long long once = std::chrono::duration_cast<std::chrono::milliseconds>(*m_once - now).count();
            left = left < 0 ? once : std::min(left, once);
        }
        return left < 0 ? -1 : static_cast<int>(left) + 1;
    }

private:
    static void Send(Link& link, Unit& unit)
    {
        const auto& settings = unit.Flash().settings;
        const auto it = settings.find(kStatusKey);
        link.SendLine(it != settings.end() ? SettingLine(it->first, it->second) : std::string(kStatusKey) + "=");
    }

    std::chrono::milliseconds m_every;
    Clock::time_point m_next;
    std::chrono::milliseconds m_afterGroup;
    std::optional<Clock::time_point> m_once;
};

// The firmware's command parser. It keeps what came since the last CR; a CR ends the command.
// A LF right after a CR is dropped; any other LF stays in the command, and a command that holds
// one is no command the unit knows (Understood). The parser keeps its state between commands:
// whether the byte before was a CR decides what a LF at the start of the next read means.
class CommandReader {
public:
    // The next non-empty command, without its CR; false when an event is pending.
    bool Next(Link& link, Unit& unit, StatusLines& status, std::string& line)
    {
        line.clear();
        for (;;) {
            uint8_t b = 0;
            if (!link.ReadByte(b, status.SendDue(link, unit))) {
                if (link.Interrupted())
                    return false;
                continue; // a status line is due
            }
            const bool afterCr = m_afterCr;
            m_afterCr = b == '\r';
            if (b == '\r') {
                if (!line.empty())
                    return true;
                continue;
            }
            if (b == '\n' && afterCr)
                continue;
            // A line may be as long as it comes: a setting's value has no length limit.
            line += static_cast<char>(b);
        }
    }

    static bool Understood(const std::string& line) { return line.find('\n') == std::string::npos; }

private:
    bool m_afterCr = false;
};

// The firmware is busy for ms between the lines of a slow answer. It stays a unit at work, not a
// stopped one: its UART keeps receiving (the commands wait their turn), a power cycle cuts the
// answer short, and a status line that falls due goes out between two lines of the answer, as
// it does between two commands. The pauses run on the unit's work clock, so that many short
// ones add up to their sum, however long each line took to write.
bool Pause(Link& link, Unit& unit, StatusLines& status, int ms)
{
    auto left = std::chrono::nanoseconds(std::chrono::milliseconds(ms));
    while (left.count() > 0) {
        auto piece = left;
        const int untilStatus = status.SendDue(link, unit);
        if (untilStatus >= 0)
            piece = std::min<std::chrono::nanoseconds>(piece, std::chrono::milliseconds(untilStatus));
        if (!link.Work(piece))
            return false;
        left -= piece;
    }
    status.SendDue(link, unit);
    return !link.Interrupted();
}

// What the firmware keeps from when it entered normal operation until it leaves it.
struct Session {
    int setCount = 0;                     // settings set, for --echo-pause-every
    std::set<std::string> groupsAnswered; // groups whose first answer has begun, for --group-pause
};

// One line of an answer, about the setting (or identity) key, unless noise takes it.
bool SendAnswerLine(Link& link, Unit& unit, const std::string& key, const std::string& line)
{
    if (unit.LoseLine(key)) {
        link.Log().Note("noise: the line of " + key + " is lost");
        return !link.Interrupted();
    }
    return link.SendLine(line);
}

const char* const kIdentityKeys[] = {"Main.Model",   "Main.Serial", "Video.Config", "Main.Build",
                                     "Main.Version", "DSP.Version", "Video.Version"};

std::string Hex8(uint32_t word)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", word);
    return text;
}

// The identity and version queries; false when the key is none of them.
bool AnswerIdentity(Link& link, Unit& unit, const std::string& key)
{
    std::string value;
    if (key == "Main.Model")
        value = unit.Model();
    else if (key == "Main.Serial")
        value = unit.Opt().serial;
    else if (key == "Video.Config")
        value = Hex8(unit.ConfigWord());
    else if (key == "Main.Build")
        value = unit.Build();
    else if (key == "Main.Version")
        value = unit.Version(MODULE_MAIN_FLASH);
    else if (key == "DSP.Version")
        value = unit.Version(MODULE_DSP_FLASH);
    else if (key == "Video.Version")
        value = unit.VideoVersion();
    else
        return false;
    SendAnswerLine(link, unit, key, key + "=" + value);
    return true;
}

// The pause before a group's answer: --group-pause-ms before each, and --group-pause's own
// before the first since the firmware started.
int GroupPauseMs(const Options& options, Session& session, const std::string& group)
{
    int ms = options.groupPauseMs;
    const auto first = options.firstGroupPauseMs.find(group);
    if (first != options.firstGroupPauseMs.end() && session.groupsAnswered.insert(group).second)
        ms += first->second;
    return ms;
}

// A single setting answers its line (a bare one as it stands); a group answers the lines of its
// settings in key order, paced as a slow unit paces them.
void AnswerQuery(Link& link, Unit& unit, StatusLines& status, Session& session, const std::string& key)
{
    if (AnswerIdentity(link, unit, key))
        return;
    const auto& settings = unit.Flash().settings;
    if (auto it = settings.find(key); it != settings.end()) {
        SendAnswerLine(link, unit, it->first, SettingLine(it->first, it->second));
        return;
    }
    const std::string prefix = key + ".";
    auto it = settings.lower_bound(prefix);
    if (it == settings.end() || it->first.compare(0, prefix.size(), prefix) != 0)
        return; // no such group
    const int pauseMs = GroupPauseMs(unit.Opt(), session, key);
    if (pauseMs > 0 && !Pause(link, unit, status, pauseMs))
        return;
    for (; it != settings.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        if (!SendAnswerLine(link, unit, it->first, SettingLine(it->first, it->second)))
            return;
        if (unit.Opt().answerLineMs > 0 && !Pause(link, unit, status, unit.Opt().answerLineMs))
            return;
    }
    status.GroupAnswered();
}

// The value is stored as it came, every byte after the first "="; the echo repeats the line as
// stored, after a pause when the unit is busy (every echoPauseEvery-th setting set). A setting
// the unit sent bare has a value from now on. An echo is no answer: noise does not take it.
void Set(Link& link, Unit& unit, StatusLines& status, Session& session, const std::string& key, const std::string& value)
{
    auto& settings = unit.Flash().settings;
    auto it = settings.find(key);
    if (key != "Main.Power" && it == settings.end())
        return;
    if (it != settings.end())
        it->second = value;
    if (unit.Fault().noSettingsEcho && key != "Main.Power")
        return;
    const Options& options = unit.Opt();
    if (key != "Main.Power" && options.echoPauseMs > 0 && ++session.setCount % options.echoPauseEvery == 0 &&
        !Pause(link, unit, status, options.echoPauseMs))
        return;
    link.SendLine(key + "=" + value);
}

} // namespace

Mode RunTextProtocol(Link& link, Unit& unit)
{
    link.SetRate(115200);
    StatusLines status(unit.Opt().statusEveryMs, unit.Opt().statusAfterGroupMs);
    CommandReader commands;
    std::string line;
    Session session;
    while (commands.Next(link, unit, status, line)) {
        if (unit.Opt().echo)
            link.SendLine(line);
        if (!CommandReader::Understood(line))
            continue;
        if (line == "Main.Upgrade=Boot")
            return RunUpgradeMode(link, unit);
        if (line.back() == '?') {
            AnswerQuery(link, unit, status, session, line.substr(0, line.size() - 1));
            continue;
        }
        size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0)
            Set(link, unit, status, session, line.substr(0, eq), line.substr(eq + 1));
    }
    return Mode::Normal;
}

bool StartFirmware(Link& link, Unit& unit)
{
    if (unit.Opt().startMs <= 0)
        return !link.Interrupted();
    link.Log().Note("the firmware starts");
    return link.StartUp(unit.Opt().startMs, "the firmware");
}

bool CheckTextOptions(const Options& options, const SettingStore& settings, std::string& problem)
{
    for (const std::string& key : options.loseLines) {
        const bool identity = std::find(std::begin(kIdentityKeys), std::end(kIdentityKeys), key) != std::end(kIdentityKeys);
        if (!identity && settings.count(key) == 0) {
            problem = "--lose-line " + key + ": the unit answers no line of that key";
            return false;
        }
    }
    for (const auto& entry : options.firstGroupPauseMs) {
        const std::string& group = entry.first;
        const std::string prefix = group + ".";
        const auto it = settings.lower_bound(prefix);
        if (settings.count(group) != 0 || it == settings.end() || it->first.compare(0, prefix.size(), prefix) != 0) {
            problem = "--group-pause " + group + ": the unit has no group of that name";
            return false;
        }
    }
    return true;
}
