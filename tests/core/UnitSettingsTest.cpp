// The user settings snapshot: its table of 615 defaults, the compatibility rule, the retrieval and
// restore exchanges against a scripted unit, and the snapshot file.
#include "settings/SettingsDefaults.h"
#include "settings/SettingsSnapshot.h"
#include "FirmwareTestSupport.h"
#include "settings/UnitSettings.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

#include "serial/ComPort.h"

#include "LogCapture.h"
#include "SerialTestPty.h"
#include "TempDir.h"
#include "TestLoadHost.h"

#include <gtest/gtest.h>

#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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
    // The rule touches one key only, and only with a value: Source1, another Source10 key and the
    // bare key without an equals sign stay as they are. v1.37 is the first version that keeps
    // HDMI; an empty version counts as older.
    const Case cases[] = {
        {"Source10.VideoFormat=HDMI", "v1.36", "Source10.VideoFormat=Tuner"},
        {"Source10.VideoFormat=HDMI", "", "Source10.VideoFormat=Tuner"},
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

TEST_F(SettingsLink, RetrieveTakesKnownKeysAndKeepsTheirBytes)
{
    const std::string& query = RETRIEVAL_QUERY;
    std::string sent;
    std::thread unit([&] {
        sent = m_pty.Receive(query.size(), 2000);
        // Mixes lines to take with lines to ignore. "Source1.Name=" has 13 characters, so with
        // SETTINGS_LINE_MAX - 12 more the line is one character over the limit. The run of x has
        // no equals sign and is no setting at any length.
        m_pty.Send("Main.Volume=-35\r\nMain.Bass=0\rMain.Model=K310\r=Main.Treble=5\rgarbage\r"
                   "Source2.Name=Caf\xE9\rMain.Volume\r" + std::string(SETTINGS_LINE_MAX, 'x') + "\rSource1.Name=" +
                   std::string(SETTINGS_LINE_MAX - 12, 'y') + "\r");
        // A pause well below the second of quiet that ends a retrieval; the two settings after it
        // must still be heard.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        m_pty.Send("Source10.VideoFormat=HDMI\rZone2.Mute=On\r");
    });
    CUnitSettings settings;
    settings.Retrieve(m_port, m_host, "v1.36", true);
    // Joining first makes the thread's write to sent visible here and ensures that the whole
    // script has run.
    unit.join();
    EXPECT_EQ(query, sent);
    EXPECT_EQ("-35", Value(settings, "Main.Volume")) << "a bare key line names no value";
    EXPECT_EQ("0", Value(settings, "Main.Bass"));
    EXPECT_EQ("Source 1", Value(settings, "Source1.Name")) << "a line longer than a snapshot keeps is ignored";
    EXPECT_EQ("0", Value(settings, "Main.Treble")) << "a line beginning with = is ignored";
    EXPECT_EQ("Caf\xE9", Value(settings, "Source2.Name"));
    EXPECT_EQ("Tuner", Value(settings, "Source10.VideoFormat"));
    EXPECT_EQ("On", Value(settings, "Zone2.Mute"));
    EXPECT_EQ("<absent>", Value(settings, "Main.Model"));
    // Unknown keys such as Main.Model do not enlarge the table.
    EXPECT_EQ(615u, settings.GetValues().size());
    // The five are Main.Volume, Main.Bass, Source2.Name, Source10.VideoFormat and Zone2.Mute. A
    // setting counts as reported even where its value equals the default, as with Main.Bass.
    EXPECT_EQ(5u, settings.GetReportedCount());

    EXPECT_TRUE(m_log.Has("retrieve current user settings"));
    EXPECT_TRUE(m_log.Has("Main.Volume=-35"));
    EXPECT_TRUE(m_log.Has("Main.Model=K310")) << "unknown keys are logged";
    EXPECT_TRUE(m_log.Has("garbage"));
    EXPECT_FALSE(m_log.Has("Main.Bass=0")) << "a value equal to the stored one is not logged";
    EXPECT_FALSE(m_log.Has("Source10.VideoFormat=Tuner")) << "after the rule it equals the default";
    EXPECT_TRUE(m_log.Has("unit reported 5 of 615 settings")) << m_log.Text();
    EXPECT_FALSE(settings.WasRetrievalCut());
}

TEST_F(SettingsLink, RetrieveLogsOnlyTheCountWithoutTheOption)
{
    std::thread unit([&] {
        // The query is 188 bytes long, so asking for 200 waits out the 500 ms and takes the whole
        // query. The answer therefore starts about half a second late, which the retrieval must
        // tolerate.
        m_pty.Receive(200, 500);
        m_pty.Send("Main.Volume=-35\rMain.Model=K310\r");
    });
    CUnitSettings settings;
    settings.Retrieve(m_port, m_host, "v1.40", false);
    unit.join();
    // The whole log is compared, so one extra line, even for the unknown key, would fail.
    EXPECT_EQ("retrieve current user settings\nunit reported 1 of 615 settings\n", m_log.Text());
}

// The unit's answer, one line key=value per setting in the order of its groups, with values of its own.
std::vector<std::string> AnswerLines()
{
    std::vector<std::string> lines;
    // The added exclamation mark makes each value differ from its default, so a test can tell a
    // reported value from one that was merely left in place: "Off!" came from the unit, "Off" did
    // not.
    for (const auto& entry : SettingsDefaults())
        lines.push_back(entry.first + "=" + (entry.first == "Main.Volume" ? std::string("-35") : entry.second + "!"));
    return lines;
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

TEST_F(SettingsLink, AUnitThatKeepsTalkingEndsTheRetrievalASecondAfterItsLastNewSetting)
{
    // After two settings the unit only repeats one of them and sends status lines, every 300 ms,
    // until it gives up after 20 s: neither holds the retrieval open.
    std::atomic<bool> done{false};
    std::thread unit([&] {
        m_pty.Receive(RETRIEVAL_QUERY.size(), 2000);
        m_pty.Send("Main.Volume=-35\rZone2.Mute=On\r");
        // The thread's own limit lets the test end with a failure instead of hanging if the
        // retrieval went on for as long as the unit talks.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int i = 0; !done && std::chrono::steady_clock::now() < until; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Even rounds send a key that is not in the table, odd rounds a key already reported.
            // Neither is a new setting, so neither may restart the quiet period.
            m_pty.Send(i % 2 == 0 ? "Main.Status=Idle\r" : "Main.Volume=-34\r");
        }
    });
    CUnitSettings settings;
    const auto start = std::chrono::steady_clock::now();
    settings.Retrieve(m_port, m_host, "v1.40", false);
    const long long elapsed = MillisecondsSince(start);
    done = true;
    unit.join();
    // The bound lies between the second or so that is expected and the 20 s after which the unit
    // falls silent by itself, so it tells the two endings apart.
    EXPECT_LT(elapsed, 10000) << "ended by the quiet after the last new setting, not by the unit";
    EXPECT_FALSE(settings.WasRetrievalCut()) << "a unit that knows fewer keys simply ends";
    EXPECT_EQ("On", Value(settings, "Zone2.Mute"));
    // Main.Volume arrives again and again but is counted once.
    EXPECT_TRUE(m_log.Has("unit reported 2 of 615 settings")) << m_log.Text();
    EXPECT_FALSE(m_log.Has("user settings incomplete: the unit's answer was cut off"));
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
    // At one line every 100 ms the whole answer would take over a minute, so after 1500 ms roughly
    // 15 of the 615 settings have come and the next is still on its way. The quiet period cannot
    // end this retrieval; only the backstop can.
    settings.SetRetrievalBackstop(1500);
    settings.Retrieve(m_port, m_host, "v1.40", false);
    done = true;
    unit.join();
    EXPECT_TRUE(settings.WasRetrievalCut());
    EXPECT_GT(settings.GetReportedCount(), 0u);
    EXPECT_LT(settings.GetReportedCount(), 615u);
    EXPECT_EQ("Back!", Value(settings, "Main.Amp.Back")) << "what came is kept";
    EXPECT_TRUE(m_log.Has("settings retrieval stopped after 1500 ms: the unit was still reporting settings"))
        << m_log.Text();
    EXPECT_TRUE(m_log.Has("user settings incomplete: the unit's answer was cut off"));

    // What the main load makes of it: the summary's row says so, the snapshot stays named, and the
    // run is no success however the load went.
    CUpgradeSetup setup;
    // The load itself is recorded as a success, so the failed run below can only come from the
    // incomplete settings.
    setup.m_results[MODULE_MAIN] = ModuleResult::ProgramOk;
    setup.m_mainLoaded = true;
    setup.m_snapshotPath = "settings-K3X0012345-20261216-101500.txt";
    RecordMainLoadSettings(setup, settings);
    EXPECT_TRUE(setup.m_settingsResult.english.StartsWith("Incomplete (")) << setup.m_settingsResult.english;
    EXPECT_EQ("settings-K3X0012345-20261216-101500.txt", PendingSnapshot(setup));
    EXPECT_FALSE(RunSucceeded(setup));

    // The next retrieval starts whole again.
    settings.Reset();
    // The cut mark belongs to one retrieval; if Reset kept it, a later complete answer would still
    // be reported as incomplete.
    EXPECT_FALSE(settings.WasRetrievalCut());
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
    std::thread unit([&] {
        // Asks for more than the query's 188 bytes, so it drains the query completely before the
        // answer goes out. Bytes left over would later be taken for commands by EchoAll.
        m_pty.Receive(600, 500);
        m_pty.Send("Source2.Name=Caf\xE9\rMain.Volume=-35\r");
    });
    settings.Retrieve(m_port, m_host, "v1.40", false);
    unit.join();
    // This value comes from the program as text and not from the unit as bytes. The two kinds are
    // sent differently: the unit's 0xE9 goes back unchanged, while the accented letter set here
    // becomes an underscore.
    ASSERT_TRUE(settings.SetValue("Source3.Name", wxString(L"Salle \u00e0 manger")));
    // The echo wait is not what this test is about: a loaded machine must not make an echo late.
    settings.SetEchoWait(5000);

    std::string commands;
    // The echo thread has to be listening before Restore starts, since Restore waits for the echo
    // of one command before it sends the next.
    std::thread echo([&] { commands = EchoAll(m_pty, 615, 20000); });
    settings.Restore(m_port, m_host, true);
    echo.join();

    std::istringstream lines(commands);
    std::vector<std::string> sent;
    for (std::string line; std::getline(lines, line);)
        sent.push_back(line);
    ASSERT_EQ(615u, sent.size());
    EXPECT_EQ("Main.Amp.Back=Back", sent.front());
    EXPECT_EQ("iPod.Shuffle=Off", sent.back());
    EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), "Source2.Name=Caf\xE9")) << "the unit's own bytes";
    EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), "Source3.Name=Salle _ manger"))
        << "text from elsewhere goes out as 7-bit ASCII";
    EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), "Main.Volume=-35"));

    const std::vector<int> progress = m_host.Progress();
    // One progress report per setting, rising from 0 for the first to 100 for the last; with 615
    // reports on that scale many values repeat.
    ASSERT_EQ(615u, progress.size());
    EXPECT_EQ(0, progress.front());
    EXPECT_EQ(100, progress.back());
    EXPECT_EQ(615u, settings.GetEchoedCount());
    EXPECT_TRUE(m_log.Has("restore user settings"));
    EXPECT_TRUE(m_log.Has("restore user settings complete"));
    EXPECT_TRUE(m_log.Has("0 of 615 settings got no echo")) << m_log.Text();
}

TEST_F(SettingsLink, RestoreToAUnitThatEchoesNothingSkipsAndLogsEachSetting)
{
    CUnitSettings settings;
    // A full wait is spent on each of the 615 settings here, about 1.2 s in all at 2 ms. That has
    // to fit into the 3 s during which the unit thread listens.
    settings.SetEchoWait(2);
    std::string sent;
    // The size is far above what a restore sends, so the call collects until its timeout instead
    // of stopping at some count.
    std::thread unit([&] { sent = m_pty.Receive(1 << 20, 3000); });
    settings.Restore(m_port, m_host, true);
    unit.join();
    // A command carries a CR in front and one behind, so 615 commands give 1230 of them.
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
    settings.SetEchoWait(2);
    // Cancelled before the start, so Restore has to look at the host before its first command: not
    // even the progress report of 0 may appear, nor the message of completion.
    m_host.Cancel();
    settings.Restore(m_port, m_host, false);
    EXPECT_TRUE(m_host.Progress().empty());
    EXPECT_FALSE(m_log.Has("restore user settings complete"));
}

TEST(SettingsSnapshot, WholeFileUnderItsNameOrNone)
{
    // mkdtemp writes the generated name over the X characters, so the pattern has to be a writable
    // array and not a literal.
    char pattern[] = "/tmp/k3xx-snapshot-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern;

    const wxDateTime when(15, wxDateTime::Dec, 2026, 9, 8, 7);
    // The name is built from the serial and the local time: 15 December 2026, 09:08:07 becomes
    // 20261215-090807. Fixed widths with leading zeros make names of one serial sort by time.
    EXPECT_EQ("settings-K3X0012345-20261215-090807.txt", SettingsSnapshotName("K3X0012345", when));
    // Slashes, dots and the blank are dropped from the serial, so "K3X/../001 " shrinks to K3X001
    // and adds no folder to the path.
    EXPECT_EQ("settings-K3X001-20261215-090807.txt", SettingsSnapshotName("K3X/../001 ", when));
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
    // After a successful write nothing may be left under the temporary name beside the target.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // A missing folder is not created on the way; the write reports failure to its caller.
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
    // Names one hour apart, from 1 December 08:00 (i = 0) to 2 December 08:00 (i = 24). The times
    // come from the names, so the files can share the same dummy content.
    for (int i = 0; i < 25; ++i)
        user.Write(std::string(SettingsSnapshotName("K3X0012345", first + wxTimeSpan::Hours(i)).utf8_str()), "x=1\n");
    // Newer, but of other units: a serial that begins like this one, and another serial.
    user.Write(std::string(SettingsSnapshotName("K3X0012345-2", first + wxTimeSpan::Days(3)).utf8_str()), "x=1\n");
    user.Write(std::string(SettingsSnapshotName("K3X0099999", first + wxTimeSpan::Days(3)).utf8_str()), "x=1\n");
    // The right serial but no time behind it; such a file must not enter the list, where it could
    // not be ordered.
    user.Write("settings-K3X0012345-not-a-time.txt", "x=1\n");

    std::vector<SnapshotFile> found = FindSnapshots(userFolder, "K3X0012345");
    // The 25 exclude "K3X0012345-2", although its file name starts with the same characters: the
    // serial must match as a whole, with nothing but the time after it.
    ASSERT_EQ(25u, found.size());
    EXPECT_TRUE(found.front().time.IsEqualTo(first + wxTimeSpan::Hours(24)));
    EXPECT_TRUE(found.back().time.IsEqualTo(first));
    EXPECT_TRUE(FindSnapshots(userFolder, "").empty()) << "no serial, no snapshot";

    // The newest over both places wins, wherever it lies.
    const wxString newestPath = wxString::FromUTF8(
        started.Write(std::string(SettingsSnapshotName("K3X0012345", first + wxTimeSpan::Days(2)).utf8_str()), "x=1\n")
            .c_str());
    SnapshotFile newest;
    // The file in the second folder is dated two days after the first, one day later than the
    // newest in the user folder. The order of the folders in the list therefore does not decide.
    ASSERT_TRUE(FindNewestSnapshot({userFolder, startedFolder}, "K3X0012345", newest));
    EXPECT_EQ(newestPath, newest.path);
    EXPECT_FALSE(FindNewestSnapshot({userFolder, startedFolder}, "K3X0000000", newest));

    // Keeps the newest 20 of 25, so the files of hours 0 to 4 go and hour 5 becomes the oldest one
    // left.
    PruneSnapshots(userFolder, "K3X0012345", 20);
    found = FindSnapshots(userFolder, "K3X0012345");
    ASSERT_EQ(20u, found.size());
    EXPECT_TRUE(found.front().time.IsEqualTo(first + wxTimeSpan::Hours(24))) << "the newest stays";
    EXPECT_TRUE(found.back().time.IsEqualTo(first + wxTimeSpan::Hours(5)));
    EXPECT_EQ(1u, FindSnapshots(userFolder, "K3X0099999").size()) << "another unit's snapshots are left alone";
    EXPECT_EQ(1u, FindSnapshots(userFolder, "K3X0012345-2").size());
    // A limit of 0 still keeps one file, so a careless count cannot remove the last snapshot of a
    // unit.
    PruneSnapshots(userFolder, "K3X0012345", 0);
    EXPECT_EQ(1u, FindSnapshots(userFolder, "K3X0012345").size()) << "never the newest";
}

#ifndef _WIN32
TEST(SettingsSnapshot, UserFolderFollowsTheEnvironment)
{
    wxString savedXdg, savedHome;
    // The return value tells an unset variable from an empty one, which the saved string alone
    // could not; the restoring at the end depends on it.
    const bool hadXdg = wxGetEnv("XDG_DATA_HOME", &savedXdg);
    const bool hadHome = wxGetEnv("HOME", &savedHome);
    wxSetEnv("XDG_DATA_HOME", "/data/of/tech");
    EXPECT_EQ("/data/of/tech/k3xx-loader/settings", UserSnapshotFolder());
    // With XDG_DATA_HOME gone, the folder falls back to .local/share below HOME.
    wxUnsetEnv("XDG_DATA_HOME");
    wxSetEnv("HOME", "/home/tech");
    EXPECT_EQ("/home/tech/.local/share/k3xx-loader/settings", UserSnapshotFolder());
    // The environment belongs to the whole process, so both variables are put back, or removed
    // again if they were not set, before other tests run.
    hadXdg ? wxSetEnv("XDG_DATA_HOME", savedXdg) : wxUnsetEnv("XDG_DATA_HOME");
    hadHome ? wxSetEnv("HOME", savedHome) : wxUnsetEnv("HOME");
}
#endif
} // namespace
