// The user settings snapshot: its table of 615 defaults, the compatibility rule, the retrieval and
// restore exchanges against a scripted unit, and the snapshot file.
#include "settings/SettingsDefaults.h"
#include "settings/SettingsSnapshot.h"
#include "FirmwareTestSupport.h"
#include "settings/SettingsFile.h"
#include "settings/UnitSettings.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

#include "serial/ComPort.h"

#include "LogCapture.h"
#include "SerialTestPty.h"
#include "TempDir.h"
#include "TestLoadHost.h"
#include "TestTimings.h"

#include <gtest/gtest.h>

#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace
{
// Returns the keys in the container's own iteration order, which is the order the tests check for
// the restore and the snapshot file.
std::vector<std::string> KeysInOrder(const CUnitSettings& settings)
{
    std::vector<std::string> keys;
    for (const auto& entry : settings.GetValues())
        keys.push_back(entry.first);
    return keys;
}

// A key that is not in the list gives keys.size(), one past the last valid position.
size_t Position(const std::vector<std::string>& keys, const std::string& key)
{
    return static_cast<size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
}

// The marker keeps a missing key apart from a key whose value is empty.
std::string Value(const CUnitSettings& settings, const std::string& key)
{
    const auto entry = settings.GetValues().find(key);
    return entry == settings.GetValues().end() ? "<absent>" : entry->second;
}

TEST(SettingsDefaults, GroupsCountsAndOrder)
{
    const CUnitSettings settings;
    ASSERT_EQ(615u, settings.GetValues().size()) << "keys are distinct and 615";
    ASSERT_EQ(615u, SettingsDefaults().size());

    // the group sizes of the settings table
    const std::pair<const char*, size_t> groups[] = {
        {"Main", 95},    {"Zone2", 5},    {"Zone3", 6},    {"Zone4", 6},    {"Source1", 11}, {"Source2", 11},
        {"Source3", 11}, {"Source4", 11}, {"Source5", 11}, {"Source6", 11}, {"Source7", 11}, {"Source8", 11},
        {"Source9", 11}, {"Source10", 4}, {"Preset1", 78}, {"Preset2", 78}, {"Preset3", 78}, {"Preset4", 78},
        {"Preset5", 78}, {"Tuner", 1},    {"iPod", 6},     {"Terminal", 3},
    };
    size_t total = 0;
    for (size_t i = 0; i < std::size(groups); ++i)
    {
        // The names must match SETTINGS_GROUPS position by position, since that order decides how
        // the queries go out.
        EXPECT_STREQ(groups[i].first, SETTINGS_GROUPS[i]) << "the order of the group queries";
        // The dot belongs to the prefix: without it "Source1" would also count the four keys of
        // Source10.
        const std::string prefix = std::string(groups[i].first) + ".";
        const size_t count = std::count_if(settings.GetValues().begin(), settings.GetValues().end(),
                                           [&](const auto& entry) { return entry.first.rfind(prefix, 0) == 0; });
        EXPECT_EQ(groups[i].second, count) << groups[i].first;
        total += count;
    }
    // Together with the 615 distinct keys checked above, this total shows that no key lies outside
    // the groups and none is counted twice.
    EXPECT_EQ(615u, total) << "every key belongs to one of the 22 groups";

    // plain character-code order
    const std::vector<std::string> keys = KeysInOrder(settings);
    EXPECT_EQ("Main.Amp.Back", keys.front());
    EXPECT_EQ("iPod.Shuffle", keys.back());
    // Character codes decide: 'R' comes before 'u', so ARC precedes Audio. The dot comes before
    // the digits, so the keys of Source1 precede those of Source10, which in turn precede Source2.
    // Lower-case letters come after the capitals, which puts iPod last. A comparison that ignored
    // case would break these expectations.
    EXPECT_LT(Position(keys, "Main.CEC.ARC"), Position(keys, "Main.CEC.Audio"));
    EXPECT_LT(Position(keys, "Source1.VideoInput"), Position(keys, "Source10.Preset"));
    EXPECT_LT(Position(keys, "Source10.VideoInput"), Position(keys, "Source2.AnalogAudioFormat"));
    EXPECT_LT(Position(keys, "Zone4.VolumeFixed"), Position(keys, "iPod.AudiobookSpeed"));

    const std::pair<const char*, const char*> samples[] = {
        {"Main.Amp.Back", "Back"},       {"Main.DTS.CenterGain", "0.2"},        {"Main.Volume", "-20"},
        {"Main.Video.Aspect.Ratio", "4:3"}, {"Preset1.Bass", "0"},              {"Preset3.Name", "Preset 3"},
        {"Preset5.Setup.Video", "No"},   {"Preset2.VFD.Line1", "MainSource"},   {"Source3.DigitalAudioFormat", "Coaxial"},
        {"Source8.Name", "Front Input"}, {"Source7.AnalogAudioFormat", "7.1"}, {"Source10.VideoFormat", "Tuner"},
        {"Zone2.Volume", "-20"},         {"Zone4.Mode", "Record"},              {"Tuner.AMStep", "10"},
        {"iPod.MenuTimeout", "30"},      {"Terminal.Source", "Disabled"},
    };
    for (const auto& sample : samples)
        EXPECT_EQ(sample.second, Value(settings, sample.first)) << sample.first;
    // Keys that look plausible beside their neighbours but are not in the table, so a default
    // added for them by mistake shows up here.
    for (const char* absent : {"Preset1.Volume", "Preset1.CEC.ARC", "Source10.Name", "Main.Model"})
        EXPECT_EQ("<absent>", Value(settings, absent)) << absent;
}

TEST(AdjustSettingLine, Source10FormatBeforeV137)
{
    struct Case
    {
        const char* line;
        const char* version;
        const char* result;
    };
    const Case cases[] = {
        {"Source10.VideoFormat=HDMI", "v1.36", "Source10.VideoFormat=Tuner"},
        {"Source10.VideoFormat=HDMI", "", "Source10.VideoFormat=HDMI"}, // the version line was lost
        {"Source10.VideoFormat=HDMI", "v1.37", "Source10.VideoFormat=HDMI"},
        {"Source10.VideoFormat=HDMI", "v1.40", "Source10.VideoFormat=HDMI"},
        {"Source1.VideoFormat=HDMI", "v1.36", "Source1.VideoFormat=HDMI"},
        {"Source10.VideoInput=2", "v1.36", "Source10.VideoInput=2"},
        {"Source10.VideoFormat", "v1.36", "Source10.VideoFormat"},
    };
    for (const Case& c : cases)
    {
        wxString line = c.line;
        CUnitSettings::AdjustSettingLine(line, c.version);
        EXPECT_EQ(c.result, line) << c.line << " " << c.version;
    }
}

// The 22 group queries in one write, framed by CR.
const std::string RETRIEVAL_QUERY =
    "\rMain?\rZone2?\rZone3?\rZone4?\rSource1?\rSource2?\rSource3?\rSource4?\rSource5?\rSource6?\rSource7?\r"
    "Source8?\rSource9?\rSource10?\rPreset1?\rPreset2?\rPreset3?\rPreset4?\rPreset5?\rTuner?\riPod?\rTerminal?\r\r";

// Retrieve and Restore block their caller while they talk to the unit, so the tests play the unit
// in a thread of its own on m_pty. The log capture is a member and therefore covers the whole
// exchange.
class SettingsLink : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_port.Open(m_pty.Name(), 115200)); }

    SerialTestPty m_pty;
    CComPort m_port;
    TestLoadHost m_host;
    LogCapture m_log;
};

// The unit's settings, in the order of its groups, with values of its own.
std::vector<std::pair<std::string, std::string>> UnitValues()
{
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& entry : SettingsDefaults())
        values.emplace_back(entry.first, entry.first == "Main.Volume" ? std::string("-35") : entry.second + "!");
    return values;
}

// The unit's answer, one line key=value per setting in the order of its groups.
std::vector<std::string> AnswerLines()
{
    std::vector<std::string> lines;
    for (const auto& entry : UnitValues())
        lines.push_back(entry.first + "=" + entry.second);
    return lines;
}

// The unit's side of the retrieval, played on the pty until it is stopped: each group query
// "Group?" is answered with one line per setting of the group, each query "key?" of a key the unit
// has with "key=value". The test shapes the unit before Start.
class QueriedUnit
{
public:
    explicit QueriedUnit(SerialTestPty& pty) : m_pty(pty), settings(UnitValues()) {}
    ~QueriedUnit() { Stop(); }

    void Set(const std::string& key, const std::string& value)
    {
        for (auto& entry : settings)
            if (entry.first == key)
                entry.second = value;
    }
    // A key this unit's firmware does not have.
    void Remove(const std::string& key)
    {
        settings.erase(std::remove_if(settings.begin(), settings.end(), [&](const auto& e) { return e.first == key; }),
                       settings.end());
    }

    void Start()
    {
        m_thread = std::thread([this] { Run(); });
    }
    // Stops the unit; everything it received.
    const std::string& Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_received;
    }
    // How many queries "name?" the unit received (once stopped).
    int Asked(const std::string& name) const
    {
        const auto it = m_asked.find(name);
        return it == m_asked.end() ? 0 : it->second;
    }

    SerialTestPty& m_pty;
    std::vector<std::pair<std::string, std::string>> settings;
    // Called on the unit's thread before it answers the n-th query (from 1) of a group: may send
    // lines of its own first; false leaves that query unanswered.
    std::function<bool(const std::string& group, int n)> beforeGroup;
    // Keys whose line noise takes from every group answer; a query of the key alone gets it.
    std::set<std::string> lostFromGroups;

private:
    void Run()
    {
        std::string pending;
        while (!m_stop)
        {
            const std::string chunk = m_pty.Receive(4096, 20);
            if (chunk.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            m_received += chunk;
            pending += chunk;
            size_t end;
            while ((end = pending.find('\r')) != std::string::npos)
            {
                const std::string command = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (command.size() > 1 && command.back() == '?')
                    Answer(command.substr(0, command.size() - 1));
            }
        }
    }

    void Answer(const std::string& name)
    {
        const int n = ++m_asked[name];
        const bool group = std::find_if(std::begin(SETTINGS_GROUPS), std::end(SETTINGS_GROUPS),
                                        [&](const char* g) { return name == g; }) != std::end(SETTINGS_GROUPS);
        if (group && beforeGroup && !beforeGroup(name, n))
            return;
        std::string answer;
        for (const auto& entry : settings)
        {
            const bool inGroup = group && entry.first.rfind(name + ".", 0) == 0 && lostFromGroups.count(entry.first) == 0;
            if (inGroup || entry.first == name)
                answer += entry.first + "=" + entry.second + "\r";
        }
        m_pty.Send(answer);
    }

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::string m_received;
    std::map<std::string, int> m_asked;
};

std::vector<std::string> Groups(std::initializer_list<const char*> names)
{
    return std::vector<std::string>(names.begin(), names.end());
}

size_t Occurrences(LogCapture& log, const wxString& line)
{
    const std::vector<wxString> lines = log.Lines();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

TEST_F(SettingsLink, RetrieveTakesKnownKeysAndKeepsTheirBytes)
{
    QueriedUnit unit(m_pty);
    unit.Set("Source2.Name", "Caf\xE9");
    unit.Set("Source10.VideoFormat", "HDMI");
    unit.Set("Main.Bass", "0");
    // After the Main answer: lines that hold no value of the table, with either line end.
    unit.beforeGroup = [&](const std::string& group, int) {
        if (group == "Zone2")
            m_pty.Send("Main.Model=K310\r\n=Main.Treble=5\ngarbage\rMain.Volume\r");
        return true;
    };
    unit.Start();
    CUnitSettings settings;
    settings.Retrieve(m_port, m_host, "v1.36", true);
    EXPECT_EQ(RETRIEVAL_QUERY, unit.Stop()) << "every group answered the first time: nothing asked again";
    EXPECT_EQ("-35", Value(settings, "Main.Volume")) << "a bare key line names no value";
    EXPECT_EQ("0", Value(settings, "Main.Bass"));
    EXPECT_EQ("0!", Value(settings, "Main.Treble")) << "a line beginning with = is ignored";
    EXPECT_EQ("Caf\xE9", Value(settings, "Source2.Name"));
    EXPECT_EQ("Tuner", Value(settings, "Source10.VideoFormat"));
    EXPECT_EQ("<absent>", Value(settings, "Main.Model"));
    EXPECT_EQ(615u, settings.GetValues().size());
    EXPECT_EQ(615u, settings.GetReportedCount());
    EXPECT_TRUE(settings.LastRead().Complete());
    EXPECT_FALSE(settings.WasRetrievalCut());
    const CUnitSettings::Values reported = settings.ReportedValues();
    EXPECT_EQ(settings.GetValues(), reported) << "every key heard, as it was sent";

    EXPECT_TRUE(m_log.Has("retrieve current user settings"));
    EXPECT_TRUE(m_log.Has("Main.Volume=-35"));
    EXPECT_TRUE(m_log.Has("Main.Model=K310")) << "unknown keys are logged";
    EXPECT_TRUE(m_log.Has("garbage"));
    EXPECT_FALSE(m_log.Has("Main.Bass=0")) << "a value equal to the stored one is not logged";
    EXPECT_FALSE(m_log.Has("Source10.VideoFormat=Tuner")) << "after the rule it equals the default";
    EXPECT_TRUE(m_log.Has("unit reported 615 of 615 settings")) << m_log.Text();
    EXPECT_EQ(std::string::npos, m_log.Text().find("settings incomplete")) << m_log.Text();
}

TEST_F(SettingsLink, RetrieveLogsOnlyTheCountWithoutTheOption)
{
    QueriedUnit unit(m_pty);
    unit.beforeGroup = [&](const std::string& group, int) {
        if (group == "Main")
            m_pty.Send("Main.Model=K310\r");
        return true;
    };
    unit.Start();
    CUnitSettings settings;
    settings.Retrieve(m_port, m_host, "v1.40", false);
    unit.Stop();
    EXPECT_EQ("retrieve current user settings\nunit reported 615 of 615 settings\n", m_log.Text());
}

TEST_F(SettingsLink, ASlowButSteadyUnitIsHeardToItsLastSetting)
{
    // One line every 12 ms: 7.4 s in all, never a second of silence.
    std::thread unit([&] {
        m_pty.Receive(RETRIEVAL_QUERY.size(), 2000);
        for (const std::string& line : AnswerLines())
        {
            m_pty.Send(line + "\r");
            std::this_thread::sleep_for(std::chrono::milliseconds(12));
        }
    });
    CUnitSettings settings;
    settings.Retrieve(m_port, m_host, "v1.40", false);
    unit.join();
    EXPECT_EQ(615u, settings.GetReportedCount()) << m_log.Text();
    // This also holds the default backstop above the 7.4 s that the answer takes; a shorter one
    // would cut off a slow unit.
    EXPECT_FALSE(settings.WasRetrievalCut());
    EXPECT_EQ("Off!", Value(settings, "iPod.Shuffle")) << "the last group too";
    EXPECT_EQ("-35", Value(settings, "Main.Volume"));
}

// A Main answer that begins with 2 s of keys the table does not know: the lines hold the read open,
// so the known ones after them are heard in the same answer.
TEST_F(SettingsLink, ManyUnknownKeyLinesBeforeTheKnownOnesDoNotEndTheRead)
{
    QueriedUnit unit(m_pty);
    unit.beforeGroup = [&](const std::string& group, int) {
        for (int i = 0; group == "Main" && i < 200; ++i)
        {
            m_pty.Send("Main.Factory" + std::to_string(i) + "=1\r");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    };
    unit.Start();
    CUnitSettings settings;
    settings.Retrieve(m_port, m_host, "v1.40", false);
    EXPECT_EQ(RETRIEVAL_QUERY, unit.Stop()) << "nothing had to be asked again";
    EXPECT_EQ(615u, settings.GetReportedCount()) << m_log.Text();
    EXPECT_TRUE(settings.LastRead().Complete());
    EXPECT_EQ("Back!", Value(settings, "Main.Amp.Back"));
}

// A unit whose answer holds as many lines as the table has keys before its last setting (keys of its
// own, repeats of some it has sent) and then pauses: the read counts keys, not lines, and hears
// the setting after the pause in the same answer.
TEST_F(SettingsLink, OneMoreKnownKeyAfterAPauseIsStillRead)
{
    QueriedUnit unit(m_pty);
    unit.beforeGroup = [&](const std::string& group, int) {
        if (group != "Terminal")
            return true;
        std::string lines = "Terminal.OSD.Enabled=Yes!\rTerminal.Source=Disabled!\rMain.Volume=-35\r";
        for (int i = 0; i < 20; ++i)
            lines += "Terminal.Factory" + std::to_string(i) + "=1\r";
        m_pty.Send(lines);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return true; // then the whole group, Terminal.VFD.Enabled among it
    };
    unit.Start();
    CUnitSettings settings;
    settings.Retrieve(m_port, m_host, "v1.40", false);
    EXPECT_EQ(RETRIEVAL_QUERY, unit.Stop()) << "nothing had to be asked again\n" << m_log.Text();
    EXPECT_EQ(615u, settings.GetReportedCount()) << m_log.Text();
    EXPECT_TRUE(settings.LastRead().Complete());
    EXPECT_EQ("Yes!", Value(settings, "Terminal.VFD.Enabled"));
}

// The unit busy over its first queries of the last eight groups: they are asked again, in one
// write, and what they answer then is taken.
TEST_F(SettingsLink, GroupsSilentAtFirstAreAskedAgainAndTheirValuesTaken)
{
    const std::vector<std::string> late =
        Groups({"Preset1", "Preset2", "Preset3", "Preset4", "Preset5", "Tuner", "iPod", "Terminal"});
    QueriedUnit unit(m_pty);
    unit.beforeGroup = [&](const std::string& group, int n) {
        return n > 1 || std::find(late.begin(), late.end(), group) == late.end();
    };
    unit.Start();
    CUnitSettings settings;
    settings.Retrieve(m_port, m_host, "v1.40", false);
    EXPECT_EQ(RETRIEVAL_QUERY + "\rPreset1?\rPreset2?\rPreset3?\rPreset4?\rPreset5?\rTuner?\riPod?\rTerminal?\r\r",
              unit.Stop());
    EXPECT_TRUE(settings.LastRead().Complete()) << m_log.Text();
    EXPECT_EQ(615u, settings.GetReportedCount());
    EXPECT_TRUE(settings.LastRead().silentGroups.empty());
    EXPECT_EQ("Preset 3!", Value(settings, "Preset3.Name"));
    EXPECT_EQ("Off!", Value(settings, "iPod.Shuffle"));
    EXPECT_TRUE(m_log.Has("asking again 8 groups that did not answer: Preset1 Preset2 Preset3 Preset4 Preset5 "
                          "Tuner iPod Terminal"))
        << m_log.Text();
    EXPECT_TRUE(m_log.Has("unit reported 615 of 615 settings"));
}

// Read by a backup, which then says that its file is incomplete.
TEST_F(SettingsLink, AGroupThatNeverAnswersLeavesTheReadIncompleteAndIsNamed)
{
    QueriedUnit unit(m_pty);
    unit.beforeGroup = [&](const std::string& group, int) { return group != "Tuner"; };
    unit.Start();
    CUnitSettings settings;
    const TempDir dir;
    const SettingsBackupResult backup =
        BackupSettings(m_port, m_host, settings, "v1.40", false, wxString::FromUTF8(dir.Path("backup.txt").c_str()));
    unit.Stop();
    EXPECT_TRUE(backup.cut);
    EXPECT_EQ(614u, backup.reported);

    const CUnitSettings::SettingsRead& read = settings.LastRead();
    EXPECT_FALSE(read.Complete());
    EXPECT_EQ(Groups({"Tuner"}), read.silentGroups);
    EXPECT_TRUE(read.absentKeys.empty()) << "the keys of a silent group are not the unit's lack";
    EXPECT_FALSE(read.cut);
    EXPECT_EQ(614u, settings.GetReportedCount());
    EXPECT_TRUE(settings.WasRetrievalCut()) << "what it holds is not the whole of the unit's settings";
    EXPECT_GT(unit.Asked("Tuner"), 1) << "asked again";
    EXPECT_LE(unit.Asked("Tuner"), 4) << "a bounded number of times";
    EXPECT_EQ("10", Value(settings, "Tuner.AMStep")) << "the default stays";
    EXPECT_EQ(0u, settings.ReportedValues().count("Tuner.AMStep"));
    EXPECT_TRUE(m_log.Has("unit reported 614 of 615 settings")) << m_log.Text();
    EXPECT_TRUE(m_log.Has("settings incomplete: 1 group did not answer: Tuner")) << m_log.Text();
}

// Main.Bass lost to noise from every group answer, but answered when asked alone; Zone4.Mode never
// answered (lost each time, or a setting this unit's firmware lacks): the read is not whole.
TEST_F(SettingsLink, AKeyMissingFromItsGroupsAnswerIsAskedForSingly)
{
    QueriedUnit unit(m_pty);
    unit.lostFromGroups = {"Main.Bass"};
    unit.Remove("Zone4.Mode");
    unit.Start();
    CUnitSettings settings;
    settings.Retrieve(m_port, m_host, "v1.40", false);
    const std::string received = unit.Stop();
    EXPECT_EQ(0u, received.find(RETRIEVAL_QUERY + "\rMain.Bass?\rZone4.Mode?\r\r")) << received;
    EXPECT_EQ(1, unit.Asked("Main.Bass")) << "answered the first time";
    EXPECT_GE(unit.Asked("Zone4.Mode"), 1);
    EXPECT_LE(unit.Asked("Zone4.Mode"), 3) << "a bounded number of times";
    EXPECT_EQ(1, unit.Asked("Main")) << "a single key is asked for, not its group";

    const CUnitSettings::SettingsRead& read = settings.LastRead();
    EXPECT_EQ("0!", Value(settings, "Main.Bass"));
    EXPECT_EQ("Record", Value(settings, "Zone4.Mode")) << "the default stays";
    EXPECT_EQ(614u, read.reported);
    EXPECT_EQ(Groups({"Zone4.Mode"}), read.absentKeys);
    EXPECT_FALSE(read.Complete()) << "a setting that never came may be one the load would wipe";
    EXPECT_TRUE(settings.WasRetrievalCut()) << "a backup of it says it is incomplete";
    const CUnitSettings::Values reported = settings.ReportedValues();
    EXPECT_EQ(0u, reported.count("Zone4.Mode"));
    EXPECT_EQ("0!", reported.at("Main.Bass"));
    EXPECT_EQ(1u, Occurrences(m_log, "no line of the unit named Zone4.Mode")) << m_log.Text();
    EXPECT_TRUE(m_log.Has("unit reported 614 of 615 settings")) << m_log.Text();
    EXPECT_TRUE(m_log.Has("settings incomplete: 1 setting never sent: Zone4.Mode")) << m_log.Text();
}

// Setting lines around the bound, as the value of Source1.Name: taken whole up to it; a longer one
// is not taken (nor asked for again, which would only bring it once more), makes the read
// incomplete and is logged, and the lines after it are read as before.
TEST(SettingsLineBound, LinesUpToTheBoundAreTakenWholeALongerOneMakesTheReadIncomplete)
{
    const size_t prefix = std::string("Source1.Name=").size();
    const struct
    {
        size_t lineLength;
        bool taken;
    } cases[] = {{prefix + 10000, true}, {SETTINGS_LINE_MAX, true}, {SETTINGS_LINE_MAX + 1, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lineLength);
        SerialTestPty pty;
        CComPort port;
        ASSERT_TRUE(port.Open(pty.Name(), 115200));
        TestLoadHost host;
        LogCapture log;
        std::string value(c.lineLength - prefix, 'v');
        for (size_t i = 0; i < value.size(); i += 97)
            value[i] = static_cast<char>('0' + i % 10);
        QueriedUnit unit(pty);
        unit.Set("Source1.Name", value);
        unit.Start();
        CUnitSettings settings;
        settings.Retrieve(port, host, "v1.40", false);
        unit.Stop();
        const CUnitSettings::SettingsRead& read = settings.LastRead();
        EXPECT_EQ(c.taken ? value : "Source 1", Value(settings, "Source1.Name"));
        EXPECT_EQ("0!", Value(settings, "Source1.Preset")) << "the line after it";
        EXPECT_EQ(c.taken, read.Complete()) << log.Text();
        EXPECT_EQ(!c.taken, read.overlongLine);
        EXPECT_EQ(!c.taken, settings.WasRetrievalCut());
        EXPECT_EQ(c.taken ? 615u : 614u, read.reported);
        EXPECT_TRUE(read.absentKeys.empty());
        EXPECT_EQ(0, unit.Asked("Source1.Name"));
        const wxString logged = wxString::Format(
            "a setting line of %zu bytes is longer than the loader takes (Source1.Name)", c.lineLength);
        EXPECT_EQ(!c.taken, log.Has(logged)) << log.Text();
        EXPECT_EQ(!c.taken, log.Has("settings incomplete: a line was longer than the loader takes")) << log.Text();
    }
}

// Asking again stops at once when the load is cancelled or the port is lost: the unit is asked
// for the silent group a second time, and then it is cancelled, or its end of the cable goes.
TEST(SettingsAskedAgain, StopWhenCancelledOrThePortIsLost)
{
    for (const bool cancel : {true, false})
    {
        SCOPED_TRACE(cancel ? "cancelled" : "port lost");
        SerialTestPty pty;
        CComPort port;
        ASSERT_TRUE(port.Open(pty.Name(), 115200));
        TestLoadHost host;
        LogCapture log;
        QueriedUnit unit(pty);
        unit.beforeGroup = [&](const std::string& group, int n) {
            if (group == "Tuner" && n == 2)
                cancel ? host.Cancel() : pty.CloseMaster();
            return group != "Tuner";
        };
        unit.Start();
        CUnitSettings settings;
        // Past it the retrieval would count as cut off.
        port.SetTimings(WithWait(port.Timings(), &UnitTimings::retrievalBackstop, 20000));
        settings.Retrieve(port, host, "v1.40", false);
        unit.Stop();
        const CUnitSettings::SettingsRead& read = settings.LastRead();
        EXPECT_EQ(2, unit.Asked("Tuner"));
        EXPECT_EQ(cancel, read.cancelled);
        EXPECT_EQ(!cancel, read.portLost);
        EXPECT_FALSE(read.cut) << log.Text();
        EXPECT_FALSE(read.Complete());
        EXPECT_TRUE(settings.WasRetrievalCut());
        EXPECT_EQ(614u, read.reported);
        EXPECT_EQ(Groups({"Tuner"}), read.silentGroups);
        EXPECT_TRUE(log.Has(cancel ? "settings incomplete: 1 group did not answer: Tuner; the retrieval was cancelled"
                                   : "settings incomplete: 1 group did not answer: Tuner; the port was lost"))
            << log.Text();
    }
}

// A unit that never stops talking: status lines every 300 ms and a group that never answers. The
// lines hold the read open, and the backstop ends it.
TEST_F(SettingsLink, StatusLinesThatRepeatAKeyDoNotHoldTheReadOpen)
{
    std::atomic<bool> done{false};
    QueriedUnit unit(m_pty);
    unit.beforeGroup = [&](const std::string& group, int) { return group != "Terminal"; };
    unit.Start();
    std::thread status([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int i = 0; !done && std::chrono::steady_clock::now() < until; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            m_pty.Send(i % 2 == 0 ? "Main.Status=Idle\r" : "Main.Volume=-34\r");
        }
    });
    CUnitSettings settings;
    m_port.SetTimings(WithWait(m_port.Timings(), &UnitTimings::retrievalBackstop, 20000));
    settings.Retrieve(m_port, m_host, "v1.40", false);
    done = true;
    status.join();
    unit.Stop();
    const CUnitSettings::SettingsRead& read = settings.LastRead();
    EXPECT_FALSE(read.cut) << "the repeats ended each round, well before the backstop\n" << m_log.Text();
    EXPECT_FALSE(read.Complete());
    EXPECT_EQ(Groups({"Terminal"}), read.silentGroups);
    EXPECT_GE(unit.Asked("Terminal"), 2) << "the silent group is asked again";
    EXPECT_TRUE(m_log.Has("settings incomplete: 1 group did not answer: Terminal")) << m_log.Text();
}

TEST_F(SettingsLink, AUnitStillReportingNewSettingsAtTheBackstopLeavesThemIncomplete)
{
    std::atomic<bool> done{false};
    std::thread unit([&] {
        m_pty.Receive(RETRIEVAL_QUERY.size(), 2000);
        for (const std::string& line : AnswerLines())
        {
            if (done)
                break;
            m_pty.Send(line + "\r");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    CUnitSettings settings;
    m_port.SetTimings(WithWait(m_port.Timings(), &UnitTimings::retrievalBackstop, 1500));
    settings.Retrieve(m_port, m_host, "v1.40", false);
    done = true;
    unit.join();
    EXPECT_TRUE(settings.WasRetrievalCut());
    EXPECT_TRUE(settings.LastRead().cut);
    EXPECT_GT(settings.GetReportedCount(), 0u);
    EXPECT_LT(settings.GetReportedCount(), 615u);
    EXPECT_EQ("Back!", Value(settings, "Main.Amp.Back")) << "what came is kept";
    EXPECT_TRUE(m_log.Has("settings retrieval stopped after 1500 ms: the unit was still reporting settings"))
        << m_log.Text();
    EXPECT_NE(std::string::npos, m_log.Text().find("the unit's answer was cut off")) << m_log.Text();

    // What a main load the user let go on with it makes of it: the summary's row says so, and the
    // run is no success however the load went, even with every setting read written back.
    CUpgradeSetup setup;
    setup.m_outcome.m_results[MODULE_MAIN] = ModuleResult::ProgramOk;
    setup.m_outcome.m_mainLoaded = true;
    SettingsOutcome outcome;
    outcome.stage = SettingsStage::Closed;
    outcome.read = settings.GetReportedCount();
    outcome.readComplete = settings.LastRead().Complete();
    outcome.sent = outcome.echoed = outcome.read;
    RecordSettingsOutcome(setup, outcome);
    EXPECT_TRUE(setup.m_outcome.m_settingsResult.english.StartsWith("Incomplete (")) << setup.m_outcome.m_settingsResult.english;
    EXPECT_FALSE(RunSucceeded(setup));

    // The next retrieval starts whole again.
    settings.Reset();
    EXPECT_FALSE(settings.WasRetrievalCut());
    EXPECT_FALSE(settings.LastRead().cut);
    EXPECT_EQ(0u, settings.GetReportedCount());
    EXPECT_TRUE(settings.ReportedValues().empty());
}

// The unit echoing each set command, as it does.
std::string EchoAll(SerialTestPty& pty, size_t commands, int timeoutMs)
{
    // Collects the commands, one per line and in order of arrival, so that the caller can check
    // what was sent after the thread has ended.
    std::string all;
    std::string pending;
    size_t echoed = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (echoed < commands && std::chrono::steady_clock::now() < deadline)
    {
        // The short timeout brings the loop back to its deadline check even when nothing arrives.
        pending += pty.Receive(1, 20);
        size_t end;
        // The search starts at 1 because position 0 holds the CR that opens the command. With
        // "\rA=1\r\rB=2\r" it finds position 4, takes the three characters "A=1" and erases five,
        // which leaves "\rB=2\r" for the next pass.
        while ((end = pending.find('\r', 1)) != std::string::npos)
        {
            const std::string command = pending.substr(1, end - 1);
            all += command + "\n";
            pty.Send(command + "\r");
            pending.erase(0, end + 1);
            ++echoed;
        }
    }
    return all;
}

TEST_F(SettingsLink, RestoreSendsEveryKeyInOrderWithTheUnitsBytes)
{
    CUnitSettings settings;
    {
        QueriedUnit unit(m_pty);
        unit.Set("Source2.Name", "Caf\xE9");
        unit.Start();
        settings.Retrieve(m_port, m_host, "v1.40", false);
        ASSERT_EQ(RETRIEVAL_QUERY, unit.Stop());
    }
    ASSERT_TRUE(settings.SetValue("Source3.Name", wxString(L"Salle \u00e0 manger")));
    // The echo wait is not what this test is about: a loaded machine must not make an echo late.
    m_port.SetTimings(WithWait(m_port.Timings(), &UnitTimings::settingsEcho, 5000));

    std::string commands;
    std::thread echo([&] { commands = EchoAll(m_pty, 615, 20000); });
    settings.Restore(m_port, m_host, true);
    echo.join();

    std::istringstream lines(commands);
    std::vector<std::string> sent;
    for (std::string line; std::getline(lines, line);)
        sent.push_back(line);
    ASSERT_EQ(615u, sent.size());
    EXPECT_EQ("Main.Amp.Back=Back!", sent.front());
    EXPECT_EQ("iPod.Shuffle=Off!", sent.back());
    EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), "Source2.Name=Caf\xE9")) << "the unit's own bytes";
    EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), "Source3.Name=Salle _ manger"))
        << "text from elsewhere goes out as 7-bit ASCII";
    EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), "Main.Volume=-35"));

    const std::vector<int> progress = m_host.Progress();
    ASSERT_EQ(615u, progress.size());
    EXPECT_EQ(0, progress.front());
    EXPECT_EQ(100, progress.back());
    EXPECT_EQ(615u, settings.GetEchoedCount());
    EXPECT_TRUE(m_log.Has("restore user settings"));
    EXPECT_TRUE(m_log.Has("restore user settings complete"));
    EXPECT_TRUE(m_log.Has("0 of 615 settings got no echo")) << m_log.Text();
}

// A value as long as a retrieval takes goes back, and its echo counts: the wait for it allows for
// the time the command and its echo take on the line.
TEST_F(SettingsLink, TheEchoOfTheLongestSettingLineCounts)
{
    CUnitSettings settings;
    ASSERT_TRUE(settings.SetUnitBytes("Source1.Name", std::string(SETTINGS_LINE_MAX - 13, 'n')));
    std::string commands;
    std::thread echo([&] { commands = EchoAll(m_pty, 615, 60000); });
    settings.Restore(m_port, m_host, false);
    echo.join();
    EXPECT_NE(std::string::npos, commands.find("Source1.Name=" + std::string(SETTINGS_LINE_MAX - 13, 'n') + "\n"));
    EXPECT_EQ(615u, settings.GetEchoedCount()) << m_log.Text();
}

TEST_F(SettingsLink, RestoreToAUnitThatEchoesNothingSkipsAndLogsEachSetting)
{
    CUnitSettings settings;
    m_port.SetTimings(WithWait(m_port.Timings(), &UnitTimings::settingsEcho, 2));
    std::string sent;
    std::thread unit([&] { sent = m_pty.Receive(1 << 20, 3000); });
    settings.Restore(m_port, m_host, true);
    unit.join();
    EXPECT_EQ(615u, static_cast<size_t>(std::count(sent.begin(), sent.end(), '\r')) / 2);
    EXPECT_EQ(0u, settings.GetEchoedCount());
    EXPECT_TRUE(m_log.Has("Main.Amp.Back=Back"));
    EXPECT_TRUE(m_log.Has("iPod.Shuffle=Off"));
    EXPECT_TRUE(m_log.Has("615 of 615 settings got no echo")) << m_log.Text();
}

// A unit whose echo comes after the loader stopped waiting for it: the loader has moved on to the
// next command when the echo arrives, and after the last command only a short grace remains. The
// echo of the command's own line still counts; another line with the key (a status line with a
// different value) does not.
TEST_F(SettingsLink, AnEchoThatComesAfterItsWaitStillCountsButNoOtherLineWithTheKey)
{
    CUnitSettings settings;
    std::vector<std::string> heldBack; // echoed only once the next command has come
    std::string misread;               // answered by a status line with another value instead
    std::thread unit([&] {
        std::string pending;
        // The line still owed for the command before. It goes out ahead of the echo of the current
        // command, so the loader meets it while it is already waiting for something else.
        std::string held;
        size_t index = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (index < 615 && std::chrono::steady_clock::now() < deadline)
        {
            pending += m_pty.Receive(1, 20);
            size_t end;
            while ((end = pending.find('\r', 1)) != std::string::npos)
            {
                const std::string command = pending.substr(1, end - 1);
                pending.erase(0, end + 1);
                ++index;
                // The loader sends a command only once its wait for the one before has ended.
                if (!held.empty())
                    m_pty.Send(held + "\r");
                held.clear();
                // Command 300 gets a line with its own key but a foreign value, and no true echo.
                // It must end up as the one setting without an echo.
                if (index == 300)
                {
                    misread = command;
                    held = command.substr(0, command.find('=')) + "=a status line's other value";
                }
                else if (index % 100 == 50)
                {
                    heldBack.push_back(command);
                    held = command;
                }
                else if (index == 615)
                {
                    // No further command follows the last one to push its echo out, so the delay
                    // is made with a sleep: long enough to miss the echo wait, short enough for
                    // the grace at the end.
                    heldBack.push_back(command);
                    std::this_thread::sleep_for(std::chrono::milliseconds(120));
                    m_pty.Send(command + "\r");
                }
                else
                {
                    m_pty.Send(command + "\r");
                }
            }
        }
    });
    // The echo wait stays at its default here, because the test depends on how that wait, the
    // grace and the 120 ms delay relate. A change to one of them can break it.
    settings.Restore(m_port, m_host, true);
    unit.join();

    ASSERT_EQ(7u, heldBack.size());
    for (const std::string& command : heldBack)
        EXPECT_TRUE(m_log.Has("late echo: " + command)) << command << "\n" << m_log.Text();
    // 615 less the misread one: the seven late echoes count like those that came in time.
    EXPECT_EQ(614u, settings.GetEchoedCount()) << m_log.Text();
    EXPECT_TRUE(m_log.Has("1 of 615 settings got no echo")) << m_log.Text();
    EXPECT_TRUE(m_log.Has(misread)) << "the setting without its echo is logged";
    // The search stops at the key, so it rules out a late echo logged for this setting with
    // whatever value.
    EXPECT_EQ(std::string::npos, m_log.Text().find("late echo: " + misread.substr(0, misread.find('='))))
        << m_log.Text();
}

TEST_F(SettingsLink, RestoreStopsWhenCancelled)
{
    CUnitSettings settings;
    m_port.SetTimings(WithWait(m_port.Timings(), &UnitTimings::settingsEcho, 2));
    m_host.Cancel();
    settings.Restore(m_port, m_host, false);
    EXPECT_TRUE(m_host.Progress().empty());
    EXPECT_FALSE(m_log.Has("restore user settings complete"));
}

TEST(SettingsSnapshot, WholeFileUnderItsNameOrNone)
{
    char pattern[] = "/tmp/k3xx-snapshot-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern;

    const wxDateTime when(15, wxDateTime::Dec, 2026, 9, 8, 7);
    EXPECT_EQ("settings-K3X0012345-20261215-090807.txt", SettingsSnapshotName("K3X0012345", when));
    // Every serial number its own name: what a name cannot hold is written out, not dropped.
    EXPECT_EQ("settings-K3X~2F~2E~2E~2F001~20-20261215-090807.txt", SettingsSnapshotName("K3X/../001 ", when));
    EXPECT_NE(SettingsSnapshotName("K3X/0012345", when), SettingsSnapshotName("K3X0012345", when));
    // ... nor where the file system ignores case.
    EXPECT_EQ("settings-K3X~61~62-20261215-090807.txt", SettingsSnapshotName("K3Xab", when));
    EXPECT_EQ("settings-K3XAB-20261215-090807.txt", SettingsSnapshotName("K3XAB", when));
    EXPECT_EQ("settings-unknown-20261215-090807.txt", SettingsSnapshotName("", when));

    CUnitSettings settings;
    ASSERT_TRUE(settings.SetValue("Main.Volume", "-35"));
    const std::string path = dir + "/" + std::string(SettingsSnapshotName("K3X0012345", when).utf8_str());
    ASSERT_TRUE(WriteSettingsSnapshot(settings, wxString::FromUTF8(path.c_str())));
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(615u, lines.size());
    EXPECT_EQ("Main.Amp.Back=Back", lines.front());
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "Main.Volume=-35"));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    EXPECT_FALSE(WriteSettingsSnapshot(settings, wxString::FromUTF8((dir + "/missing/x.txt").c_str())));
    std::filesystem::remove_all(dir);
}
// The per-user store: found by serial number and time in their names, the newest first across
// folders, another serial never taken, old ones pruned to the newest twenty.
TEST(SettingsSnapshot, StoreFindsTheNewestOfASerialAndKeepsTwenty)
{
    TempDir user;
    TempDir started;
    const wxString userFolder = wxString::FromUTF8(user.Path("").c_str());
    const wxString startedFolder = wxString::FromUTF8(started.Path("").c_str());
    const wxDateTime first(1, wxDateTime::Dec, 2026, 8, 0, 0);
    for (int i = 0; i < 25; ++i)
        user.Write(std::string(SettingsSnapshotName("K3X0012345", first + wxTimeSpan::Hours(i)).utf8_str()), "x=1\n");
    // Newer, but of other units: a serial that begins like this one, and another serial.
    user.Write(std::string(SettingsSnapshotName("K3X0012345-2", first + wxTimeSpan::Days(3)).utf8_str()), "x=1\n");
    user.Write(std::string(SettingsSnapshotName("K3X0099999", first + wxTimeSpan::Days(3)).utf8_str()), "x=1\n");
    user.Write("settings-K3X0012345-not-a-time.txt", "x=1\n");

    std::vector<SnapshotFile> found = FindSnapshots(userFolder, "K3X0012345");
    ASSERT_EQ(25u, found.size());
    EXPECT_TRUE(found.front().time.IsEqualTo(first + wxTimeSpan::Hours(24)));
    EXPECT_TRUE(found.back().time.IsEqualTo(first));
    EXPECT_TRUE(FindSnapshots(userFolder, "").empty()) << "no serial, no snapshot";

    // The newest over both places wins, wherever it lies.
    const wxString newestPath = wxString::FromUTF8(
        started.Write(std::string(SettingsSnapshotName("K3X0012345", first + wxTimeSpan::Days(2)).utf8_str()), "x=1\n")
            .c_str());
    SnapshotFile newest;
    ASSERT_TRUE(FindNewestSnapshot({userFolder, startedFolder}, "K3X0012345", newest));
    EXPECT_EQ(newestPath, newest.path);
    EXPECT_FALSE(FindNewestSnapshot({userFolder, startedFolder}, "K3X0000000", newest));

    PruneSnapshots(userFolder, "K3X0012345", 20);
    found = FindSnapshots(userFolder, "K3X0012345");
    ASSERT_EQ(20u, found.size());
    EXPECT_TRUE(found.front().time.IsEqualTo(first + wxTimeSpan::Hours(24))) << "the newest stays";
    EXPECT_TRUE(found.back().time.IsEqualTo(first + wxTimeSpan::Hours(5)));
    EXPECT_EQ(1u, FindSnapshots(userFolder, "K3X0099999").size()) << "another unit's snapshots are left alone";
    EXPECT_EQ(1u, FindSnapshots(userFolder, "K3X0012345-2").size());
    PruneSnapshots(userFolder, "K3X0012345", 0);
    EXPECT_EQ(1u, FindSnapshots(userFolder, "K3X0012345").size()) << "never the newest";
}

#ifndef _WIN32
TEST(SettingsSnapshot, UserFolderFollowsTheEnvironment)
{
    wxString savedXdg, savedHome;
    const bool hadXdg = wxGetEnv("XDG_DATA_HOME", &savedXdg);
    const bool hadHome = wxGetEnv("HOME", &savedHome);
    wxSetEnv("XDG_DATA_HOME", "/data/of/tech");
    EXPECT_EQ("/data/of/tech/k3xx-loader/settings", UserSnapshotFolder());
    wxUnsetEnv("XDG_DATA_HOME");
    wxSetEnv("HOME", "/home/tech");
    EXPECT_EQ("/home/tech/.local/share/k3xx-loader/settings", UserSnapshotFolder());
    // A relative folder would move with the folder the program starts in: it is not taken.
    wxSetEnv("XDG_DATA_HOME", "xdg");
    EXPECT_EQ("/home/tech/.local/share/k3xx-loader/settings", UserSnapshotFolder());
    wxSetEnv("HOME", "home/tech");
    EXPECT_EQ("", UserSnapshotFolder());
    hadXdg ? wxSetEnv("XDG_DATA_HOME", savedXdg) : wxUnsetEnv("XDG_DATA_HOME");
    hadHome ? wxSetEnv("HOME", savedHome) : wxUnsetEnv("HOME");
}
#endif
} // namespace

// A read that ended with nothing missing was stopped (a cancel): its row says so, not that no
// group answered.
TEST(SettingsOutcomeRow, ANotReadRowSaysWhatWasMissingOrThatTheReadWasStopped)
{
    const struct
    {
        std::vector<std::string> silentGroups;
        std::vector<std::string> absentKeys;
        const char* row;
    } cases[] = {
        {{}, {}, "Not read (615 of 615 read: the read was stopped); main firmware not loaded"},
        {{}, {"Main.Bass"}, "Not read (615 of 615 read: 1 settings did not answer); main firmware not loaded"},
        {{"Zone2"}, {}, "Not read (615 of 615 read: 1 groups did not answer); main firmware not loaded"},
    };
    for (const auto& c : cases)
    {
        CUpgradeSetup setup;
        SettingsOutcome outcome;
        outcome.stage = SettingsStage::NotRead;
        outcome.read = 615;
        outcome.silentGroups = c.silentGroups;
        outcome.absentKeys = c.absentKeys;
        RecordSettingsOutcome(setup, outcome);
        EXPECT_EQ(c.row, setup.m_outcome.m_settingsResult.english);
        EXPECT_FALSE(setup.m_outcome.m_settingsOk);
    }
}
