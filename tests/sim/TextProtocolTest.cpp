// The unit's text protocol as a loader sees it at 115200 bit/s.
#include "SimHarness.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>

using namespace simtest;

namespace {

const char* kGroupQueries = "Main?\rZone2?\rZone3?\rZone4?\rSource1?\rSource2?\rSource3?\rSource4?\rSource5?\r"
                            "Source6?\rSource7?\rSource8?\rSource9?\rSource10?\rPreset1?\rPreset2?\rPreset3?\r"
                            "Preset4?\rPreset5?\rTuner?\riPod?\rTerminal?\r";

size_t CountPrefix(const std::map<std::string, std::string>& m, const std::string& prefix)
{
    size_t n = 0;
    for (const auto& kv : m)
        n += kv.first.rfind(prefix, 0) == 0;
    return n;
}

// Every line that comes until the line is quiet for quietMs.
std::vector<std::string> LinesUntilQuiet(Port& port, int quietMs)
{
    std::vector<std::string> lines;
    for (std::string line; !(line = port.ReadLine(quietMs)).empty();)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(SimTextProtocol, AnswersIdentityAndVersionsFromOptions)
{
    Sim sim({"--model", "K310", "--tuner", "XM", "--video-board", "H400", "--serial", "S-77",
             "--main-version", "v1.30", "--dsp-board", "SB60q"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    EXPECT_EQ(port.Query("Main.Model"), "K310");
    EXPECT_EQ(port.Query("Main.Serial"), "S-77");
    EXPECT_EQ(port.Query("Video.Config"), "10000000");
    EXPECT_EQ(port.Query("Main.Build"), "K310_GX40_XM");
    EXPECT_EQ(port.Query("Main.Version"), "v1.30");
    EXPECT_EQ(port.Query("DSP.Version"), "v1.01e"); // the suffix tells the SB60q
    EXPECT_EQ(port.Query("Video.Version"), "v1.01");
    EXPECT_EQ(port.Query("Tuner.AMStep"), "10");
}

TEST(SimTextProtocol, GroupQueriesReportEverySettingPlusUnknownKeys)
{
    Sim sim({"--setting", "Main.Volume=-35", "--setting", "Main.Secret=1"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    port.Command(kGroupQueries);
    std::map<std::string, std::string> settings;
    size_t lines = 0;
    for (std::string line; !(line = port.ReadLine(1000)).empty(); ++lines) {
        const size_t eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        settings[line.substr(0, eq)] = line.substr(eq + 1);
    }
    EXPECT_EQ(lines, 616u);
    EXPECT_EQ(settings.size(), 616u);
    EXPECT_EQ(CountPrefix(settings, "Main."), 96u);
    EXPECT_EQ(CountPrefix(settings, "Preset1."), 78u);
    EXPECT_EQ(CountPrefix(settings, "Source10."), 4u);
    EXPECT_EQ(CountPrefix(settings, "Source1."), 11u);
    EXPECT_EQ(settings.count("Preset1.Volume"), 0u);
    EXPECT_EQ(settings["Main.Volume"], "-35");
    EXPECT_EQ(settings["Main.Secret"], "1");
    EXPECT_EQ(settings["Preset3.Name"], "Preset 3");
    EXPECT_EQ(settings["Source8.Name"], "Front Input");
    EXPECT_EQ(settings["Tuner.AMStep"], "9"); // DAB tuner by default
    EXPECT_EQ(settings["iPod.Shuffle"], "Off");
}

TEST(SimTextProtocol, SetCommandsAreStoredAndEchoedOtherLinesIgnored)
{
    Sim sim({});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    port.Command("Main.Bass=4");
    EXPECT_EQ(port.ReadLine(1000), "Main.Bass=4");
    EXPECT_EQ(port.Query("Main.Bass"), "4");
    port.Command("Main.Power=On");
    EXPECT_EQ(port.ReadLine(1000), "Main.Power=On");
    port.Command("Hello");
    port.Command("No.Such.Key=1");
    port.Command("No.Such.Key?");
    EXPECT_TRUE(port.Quiet(300));
}

// A wrong bit rate garbles both ways: the unit does not understand a command sent at 9600 bit/s,
// and its own lines reach a loader listening at 9600 as fewer bytes of something else.
TEST(SimTextProtocol, BytesAtAnotherBitRateAreGarbledBothWays)
{
    Sim sim({"--status-every", "100"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B9600));
    port.Command("Main.Model?");
    const Bytes heard = port.Read(64, 600);
    const std::string text(heard.begin(), heard.end());
    EXPECT_FALSE(heard.empty()) << "the status lines still cross the line";
    EXPECT_EQ(text.find("Main."), std::string::npos) << text;

    ASSERT_TRUE(port.SetRate(B115200));
    port.Read(4096, 150); // what was still on its way at the old rate
    EXPECT_EQ(port.Query("Main.Model"), "K330");
    EXPECT_EQ(port.ReadLine(300), "Main.Volume=-20");
}

// What a UART at 115200 bit/s makes of bytes sent at 9600, shown by a unit that repeats what it
// heard: 00h stays one 00h (with a framing error), B0h becomes two 00h bytes.
TEST(SimTextProtocol, BytesAtTheSlowRateReachTheUnitAsZeros)
{
    Sim sim({"--echo"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B9600));
    port.Write(Bytes{0x00, 0xB0});
    usleep(100000);
    ASSERT_TRUE(port.SetRate(B115200));
    port.Write("\r");
    EXPECT_EQ(port.Read(5, 500), (Bytes{0x00, 0x00, 0x00, '\r'}));
}

TEST(SimTextProtocol, LineEndsOfTheFirmwareVariants)
{
    struct Case {
        const char* option;
        std::string end;
    };
    const Case cases[] = {{"cr", "\r"}, {"lf", "\n"}, {"crlf", "\r\n"}};
    for (const Case& c : cases) {
        Sim sim({"--line-end", c.option});
        Port port;
        ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
        port.Command("Main.Model?");
        const std::string reply = "Main.Model=K330" + c.end;
        const Bytes got = port.Read(reply.size() + 1, 500);
        EXPECT_EQ(std::string(got.begin(), got.end()), reply) << c.option;
        // A loader program is the loader's own: its announcement ends with CR on every unit,
        // and the binary protocol follows right behind it.
        port.Command("Main.Upgrade=Boot");
        const std::string ok = "Main.Upgrade=OK" + c.end;
        const Bytes confirmation = port.Read(ok.size(), 1000);
        EXPECT_EQ(std::string(confirmation.begin(), confirmation.end()), ok) << c.option;
        usleep(100000);
        port.Write(LoaderProgram(kDspLoaderSize));
        const Bytes announcement = port.Read(18, 1000);
        EXPECT_EQ(std::string(announcement.begin(), announcement.end()), "Main.Upgrade=DSP\r") << c.option;
        port.WriteByte(0x01);
        EXPECT_TRUE(port.Expect("OK", 1000)) << c.option;
    }
}

TEST(SimTextProtocol, EchoRepeatsEveryCommandLineBeforeTheAnswer)
{
    Sim sim({"--echo"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    port.Command("Main.Model?");
    EXPECT_EQ(port.ReadLine(500), "Main.Model?");
    EXPECT_EQ(port.ReadLine(500), "Main.Model=K330");
    port.Command("Zone2.Volume=-7");
    EXPECT_EQ(port.ReadLine(500), "Zone2.Volume=-7");
    EXPECT_EQ(port.ReadLine(500), "Zone2.Volume=-7");
    port.Command("Hello");
    EXPECT_EQ(port.ReadLine(500), "Hello");
    port.Command("Tuner?\riPod.Shuffle?");
    EXPECT_EQ(port.ReadLine(500), "Tuner?");
    EXPECT_EQ(port.ReadLine(500), "Tuner.AMStep=9");
    EXPECT_EQ(port.ReadLine(500), "iPod.Shuffle?");
    EXPECT_EQ(port.ReadLine(500), "iPod.Shuffle=Off");
    EXPECT_TRUE(port.Quiet(200));
}

// A status line now and then, unasked, between the answers; never inside the loaders.
TEST(SimTextProtocol, StatusLinesComeUnaskedInNormalOperationOnly)
{
    Sim sim({"--status-every", "200", "--setting", "Main.Volume=-31"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(port.ReadLine(1000), "Main.Volume=-31");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(550));
    EXPECT_EQ(port.Query("Main.Serial"), "K3X0012345");

    ASSERT_TRUE(port.EnterLoader(kGx40bLoaderSize, "Main.Upgrade=GX40B"));
    EXPECT_TRUE(port.Quiet(600)) << "the loader program sends nothing before it is spoken to";
}

// One status line a while after a group answer, none after a single query, and only one.
TEST(SimTextProtocol, OneStatusLineComesAWhileAfterAGroupAnswer)
{
    Sim sim({"--status-after-group", "150", "--setting", "Main.Volume=-31"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    EXPECT_EQ(port.Query("Main.Serial"), "K3X0012345");
    EXPECT_TRUE(port.Quiet(300)) << "a single query is no group answer";
    port.Command("Tuner?");
    EXPECT_EQ(port.ReadLine(500), "Tuner.AMStep=9");
    EXPECT_TRUE(port.Quiet(100)) << "not at once";
    EXPECT_EQ(port.ReadLine(500), "Main.Volume=-31");
    EXPECT_TRUE(port.Quiet(400)) << "once";
}

TEST(SimTextProtocol, LinkPathLeadsToThePortAndGoesAwayAtTheEnd)
{
    TempDir dir;
    Sim sim({"--link", dir / "ttyK3XX"});
    Port port;
    ASSERT_TRUE(port.Open(dir / "ttyK3XX", B115200));
    EXPECT_EQ(port.Query("Main.Model"), "K330");
    sim.Stop();
    EXPECT_EQ(sim.ExitCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "ttyK3XX")));
}

TEST(SimTextProtocol, LineRateModeAnswersNoFasterThanTheBitRate)
{
    Sim sim({"--line-rate"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    const auto start = std::chrono::steady_clock::now();
    port.Command(kGroupQueries);
    size_t bytes = 0;
    auto last = start;
    for (std::string line; !(line = port.ReadLine(1000)).empty();) {
        bytes += line.size() + 1;
        last = std::chrono::steady_clock::now();
    }
    EXPECT_GT(bytes, 15000u);
    // 10 bits per byte at 115200 bit/s; a little slack for the clock's granularity.
    const auto least = std::chrono::microseconds(bytes * 10 * 1000000 / 115200 * 9 / 10);
    EXPECT_GE(last - start, least);
}

TEST(SimTextProtocol, SettingsSurviveARestartWithTheStateFile)
{
    TempDir dir;
    {
        Sim sim({"--state", dir / "state"});
        Port port;
        ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
        port.Command("Main.Bass=7");
        EXPECT_EQ(port.ReadLine(1000), "Main.Bass=7");
    }
    Sim again({"--state", dir / "state"});
    Port port;
    ASSERT_TRUE(port.Open(again.PortPath(), B115200));
    EXPECT_EQ(port.Query("Main.Bass"), "7");
}

// The unit's command parser ends a command at CR and nowhere else. A LF right after a CR is the
// rest of a CR LF line end and is dropped; any other LF is a byte of the command, which the unit
// then does not know: a line ended by LF alone stays pending until a CR comes, and spoils the
// command that CR ends.
TEST(SimTextProtocol, CommandsEndAtCrOnly)
{
    struct Case {
        const char* wire;
        std::vector<std::string> answers;
    };
    const std::string model = "Main.Model=K330", serial = "Main.Serial=K3X0012345";
    const Case cases[] = {
        {"Main.Model?\r", {model}},
        {"Main.Model?\r\nMain.Serial?\r\n", {model, serial}},
        {"Main.Model?\n", {}},
        {"Main.Model?\nMain.Serial?\r", {}},
        {"\nMain.Model?\r", {}},
        {"Main.Model?\n\rMain.Serial?\r", {serial}},
        {"Main.Model?\r\n\nMain.Serial?\r", {model}},
        {"Main.Bass=3\n\rMain.Bass?\r", {"Main.Bass=0"}},
    };
    for (const Case& c : cases) {
        Sim sim({});
        Port port;
        ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
        port.Write(c.wire);
        EXPECT_EQ(LinesUntilQuiet(port, 400), c.answers) << testing::PrintToString(std::string(c.wire));
    }
}

// Settings from a file hold any bytes but CR and LF, and a bare line (no "=") is sent as it
// stands, in its group's answer: in place of the setting's own line, or added to the group. Set
// commands store control bytes too and echo the line as stored. All of it survives the state
// file byte for byte, and a state file from before bare lines still reads.
TEST(SimTextProtocol, SettingsFileValuesAndBareLinesAreKeptByteExact)
{
    TempDir dir;
    const std::string odd("a\0b\x1B[2J\x7F\xFF=c", 11);
    const std::string control("\x01\0\x1B\x80", 4);
    const std::string file = "Main.Bass\r\nMain.Treble=" + odd + "\nTuner.Band\n\niPod.Shuffle=On";
    WriteFile(dir / "settings", Bytes(file.begin(), file.end()));
    const std::vector<std::string> tuner = {"Tuner.AMStep=9", "Tuner.Band"};
    {
        Sim sim({"--state", dir / "state", "--settings-file", dir / "settings"});
        Port port;
        ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
        port.Command("Main?");
        const std::vector<std::string> main = LinesUntilQuiet(port, 500);
        EXPECT_EQ(main.size(), 95u);
        EXPECT_EQ(std::count(main.begin(), main.end(), "Main.Bass"), 1);
        EXPECT_EQ(std::count(main.begin(), main.end(), "Main.Treble=" + odd), 1);
        port.Command("Tuner?");
        EXPECT_EQ(LinesUntilQuiet(port, 300), tuner);
        EXPECT_EQ(port.Query("iPod.Shuffle"), "On");
        port.Command("Zone2.Volume=" + control);
        EXPECT_EQ(port.ReadLine(1000), "Zone2.Volume=" + control);
    }
    const Bytes section = StateSection(dir / "state", "settings");
    const std::string saved(section.begin(), section.end());
    const std::vector<std::string> savedLines = {"\nMain.Bass\n", "\nMain.Treble=" + odd + "\n", "\nTuner.Band\n",
                                                 "\nZone2.Volume=" + control + "\n"};
    for (const std::string& line : savedLines)
        EXPECT_NE(saved.find(line), std::string::npos) << testing::PrintToString(line);
    {
        Sim again({"--state", dir / "state"});
        Port port;
        ASSERT_TRUE(port.Open(again.PortPath(), B115200));
        port.Command("Main.Bass?");
        EXPECT_EQ(port.ReadLine(1000), "Main.Bass");
        EXPECT_EQ(port.Query("Main.Treble"), odd);
        EXPECT_EQ(port.Query("Zone2.Volume"), control);
        port.Command("Tuner?");
        EXPECT_EQ(LinesUntilQuiet(port, 300), tuner);
    }
    const std::string older = "K3XX-SIM-STATE 1\nsettings 25\nMain.Bass=2\nMain.Mute=On\n";
    WriteFile(dir / "older", Bytes(older.begin(), older.end()));
    Sim oldState({"--state", dir / "older"});
    Port port;
    ASSERT_TRUE(port.Open(oldState.PortPath(), B115200));
    EXPECT_EQ(port.Query("Main.Bass"), "2");
    EXPECT_EQ(port.Query("Main.Mute"), "On");
}

// A setting can never hold a line end: a settings file with a CR inside a line, a line without
// a key, a file that is not there, and a --setting with a LF stop the simulator at start.
TEST(SimTextProtocol, SettingsThatCannotBeLinesAreRefusedAtStart)
{
    TempDir dir;
    WriteFile(dir / "cr", Bytes{'M', 'a', 'i', 'n', '.', 'B', 'a', 's', 's', '=', '1', '\r', '2', '\n'});
    WriteFile(dir / "nokey", Bytes{'=', '1', '\n'});
    const std::vector<std::vector<std::string>> cases = {{"--settings-file", dir / "cr"},
                                                         {"--settings-file", dir / "nokey"},
                                                         {"--settings-file", dir / "missing"},
                                                         {"--setting", "Main.Bass=1\n2"}};
    for (const auto& args : cases) {
        Sim sim(args);
        EXPECT_TRUE(sim.PortPath().empty()) << args[1];
        sim.Stop();
        EXPECT_EQ(sim.ExitCode(), 2) << args[1];
    }
}

// A slow unit pauses before each group's answer and after each line of it, on a steady clock.
// It goes on working meanwhile: status lines fall due between the lines, and a command sent
// during the answer waits its turn and is answered after it.
TEST(SimTextProtocol, SlowGroupAnswersArePacedWhileTheUnitGoesOnWorking)
{
    Sim sim({"--group-pause-ms", "300", "--answer-line-ms", "80", "--status-every", "50", "--setting",
             "Main.Volume=-31"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    const auto start = std::chrono::steady_clock::now();
    port.Command("Tuner?\riPod?");
    usleep(100000);
    port.Command("Main.Model?");
    std::vector<std::string> answers;
    std::vector<std::chrono::milliseconds> at;
    size_t statusInsideIpod = 0; // between the first and the last line of one group's answer
    while (answers.empty() || answers.back() != "Main.Model=K330") {
        const std::string line = port.ReadLine(2000);
        if (line.empty())
            break;
        if (line == "Main.Volume=-31") {
            statusInsideIpod += answers.size() >= 2 && answers.size() <= 6;
            continue;
        }
        answers.push_back(line);
        at.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start));
    }
    const std::vector<std::string> expected = {"Tuner.AMStep=9", "iPod.AudiobookSpeed=Normal", "iPod.AutoConnect=Yes",
                                               "iPod.Enabled=Yes", "iPod.MenuTimeout=30", "iPod.Repeat=Off",
                                               "iPod.Shuffle=Off", "Main.Model=K330"};
    ASSERT_EQ(answers, expected);
    // The earliest each line can come: the pauses before it, less the millisecond the unit's
    // work clock may run ahead.
    const int earliest[] = {300, 680, 760, 840, 920, 1000, 1080, 1160};
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_GE(at[i].count(), earliest[i] - 2) << answers[i];
    EXPECT_GE(statusInsideIpod, 1u);
}

// A unit busy before an echo: every second set command's echo comes after the pause, and a
// command sent meanwhile waits its turn, so the echoes keep the commands' order.
TEST(SimTextProtocol, ABusyUnitEchoesEveryNthSettingAfterItsPauseInOrder)
{
    Sim sim({"--echo-pause-ms", "400", "--echo-pause-every", "2"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    const auto start = std::chrono::steady_clock::now();
    port.Command("Zone2.Volume=-5");
    EXPECT_EQ(port.ReadLine(2000), "Zone2.Volume=-5");
    port.Command("Zone3.Volume=-6");
    port.Command("Zone4.Volume=-7");
    EXPECT_EQ(port.ReadLine(2000), "Zone3.Volume=-6");
    const auto pausedEcho = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(port.ReadLine(2000), "Zone4.Volume=-7");
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(pausedEcho).count(), 398);
    EXPECT_EQ(port.Query("Zone3.Volume"), "-6");
}

// A power cycle ends a slow answer at once; the unit comes up and answers the next command.
TEST(SimTextProtocol, PowerCycleCutsASlowAnswerShort)
{
    Sim sim({"--answer-line-ms", "1000"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    port.Command("Main?");
    EXPECT_EQ(port.ReadLine(2000), "Main.Amp.Back=Back");
    sim.Signal(SIGUSR1);
    usleep(300000); // the power cycle discards what the unit had not read yet
    EXPECT_EQ(port.Query("Main.Model"), "K330");
    EXPECT_TRUE(port.Quiet(1500)) << "the rest of the answer was dropped";
}

// A unit slow over some groups the first time only (--group-pause): the pause comes before its
// first answer to that group's query since it entered normal operation, on top of
// --group-pause-ms; later answers of the group, and other groups, come after --group-pause-ms
// alone, until a power cycle starts the firmware again. Meanwhile the unit goes on receiving: a
// query that comes during the pause is answered in its turn.
TEST(SimTextProtocol, AGroupsFirstAnswerComesAfterItsOwnPause)
{
    Sim sim({"--group-pause", "Preset1:500", "--group-pause", "Tuner:500", "--group-pause-ms", "100"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    const auto sinceMs = [](std::chrono::steady_clock::time_point from) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count();
    };

    auto start = std::chrono::steady_clock::now();
    port.Command("Preset1?");
    usleep(100000);
    port.Command("Main.Model?");
    const std::string first = port.ReadLine(2000);
    EXPECT_GE(sinceMs(start), 598);
    EXPECT_EQ(first, "Preset1.Audyssey=Off");
    std::vector<std::string> rest = LinesUntilQuiet(port, 300);
    ASSERT_EQ(rest.size(), 78u);
    EXPECT_EQ(rest.back(), "Main.Model=K330");

    struct Step {
        const char* group; // nullptr: a power cycle
        size_t lines;
        int pauseMs;
    };
    const Step steps[] = {{"Preset1", 78, 100}, {"Tuner", 1, 600}, {"Zone2", 5, 100}, {"Tuner", 1, 100},
                          {nullptr, 0, 0},      {"Preset1", 78, 600}, {"Preset1", 78, 100}};
    for (const Step& step : steps) {
        if (!step.group) {
            sim.Signal(SIGUSR1);
            usleep(300000); // the power cycle discards what the unit had not read yet
            continue;
        }
        start = std::chrono::steady_clock::now();
        port.Command(std::string(step.group) + "?");
        const std::string line = port.ReadLine(2000);
        const auto ms = sinceMs(start);
        EXPECT_GE(ms, step.pauseMs - 2) << step.group;
        EXPECT_LT(ms, step.pauseMs + 400) << step.group << ": a pause it should not have made";
        EXPECT_EQ(LinesUntilQuiet(port, 300).size() + !line.empty(), step.lines) << step.group;
    }
}

// --lose-line: the line of a key is missing from the first answer that would carry it, a group's
// answer or the answer to its own query, as if noise had taken it; the other lines of that answer
// and every later answer carry theirs. Named twice, it is missing from the first two. An echo of
// a set command is no answer, and a power cycle does not bring the noise back.
TEST(SimTextProtocol, ALostLineIsMissingFromTheFirstAnswersThatWouldCarryIt)
{
    struct Step {
        const char* command; // nullptr: a power cycle
        size_t lines;
        bool carried;        // the answer holds the line of the case's key
    };
    struct Case {
        std::vector<std::string> options;
        std::string key;
        std::vector<Step> steps;
    };
    const std::vector<std::string> bass = {"--lose-line", "Main.Bass"};
    const Case cases[] = {
        {bass, "Main.Bass", {{"Main?", 94, false}, {"Main?", 95, true}, {"Main.Bass?", 1, true}}},
        {bass, "Main.Bass", {{"Main.Bass?", 0, false}, {"Main?", 95, true}}},
        {{"--lose-line", "Main.Bass", "--lose-line", "Main.Bass"},
         "Main.Bass",
         {{"Main.Bass?", 0, false}, {"Main?", 94, false}, {"Main.Bass?", 1, true}}},
        {bass, "Main.Bass", {{"Main.Bass=3", 1, true}, {"Main.Bass?", 0, false}, {"Main.Bass?", 1, true}}},
        {{"--lose-line", "Zone2.Mute"}, "Zone2.Mute", {{"Zone2?", 4, false}, {nullptr, 0, false}, {"Zone2?", 5, true}}},
        {{"--lose-line", "Main.Model"}, "Main.Model", {{"Main.Model?", 0, false}, {"Main.Model?", 1, true}}},
    };
    for (const Case& c : cases) {
        Sim sim(c.options);
        Port port;
        ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
        for (const Step& step : c.steps) {
            if (!step.command) {
                sim.Signal(SIGUSR1);
                usleep(300000); // the power cycle discards what the unit had not read yet
                continue;
            }
            port.Command(step.command);
            const std::vector<std::string> lines = LinesUntilQuiet(port, 200);
            const bool carried = std::any_of(lines.begin(), lines.end(),
                                             [&](const std::string& l) { return l.rfind(c.key + "=", 0) == 0; });
            EXPECT_EQ(lines.size(), step.lines) << c.key << ", " << step.command;
            EXPECT_EQ(carried, step.carried) << c.key << ", " << step.command;
        }
    }
}

// A key that names no line the unit answers, or a group it does not have, is no noise or pause
// at all: the simulator refuses it at start, as it refuses a malformed pause. A key or group that
// --setting adds, and an identity key, are taken.
TEST(SimTextProtocol, LostLinesAndGroupPausesMustNameWhatTheUnitAnswers)
{
    struct Case {
        std::vector<std::string> options;
        bool taken;
    };
    const Case cases[] = {
        {{"--lose-line", "Main.NoSuch"}, false},
        {{"--group-pause", "Preset6:100"}, false},
        {{"--group-pause", "Main.Bass:100"}, false},
        {{"--group-pause", "Main"}, false},
        {{"--group-pause", ":100"}, false},
        {{"--group-pause", "Main:soon"}, false},
        {{"--setting", "Extra.One=1", "--group-pause", "Extra:100", "--lose-line", "Extra.One"}, true},
        {{"--lose-line", "Video.Version", "--group-pause", "Terminal:0"}, true},
    };
    for (const Case& c : cases) {
        Sim sim(c.options);
        EXPECT_EQ(!sim.PortPath().empty(), c.taken) << testing::PrintToString(c.options);
        sim.Stop();
        EXPECT_EQ(sim.ExitCode(), c.taken ? 0 : 2) << testing::PrintToString(c.options);
    }
}

// A long line as it came, or how much of it and where it first differs.
testing::AssertionResult Whole(const std::string& got, const std::string& wanted)
{
    if (got == wanted)
        return testing::AssertionSuccess();
    const auto differ = std::mismatch(got.begin(), got.end(), wanted.begin(), wanted.end());
    return testing::AssertionFailure() << "a line of " << got.size() << " bytes for " << wanted.size()
                                       << ", differing from byte " << (differ.first - got.begin());
}

// A line may be as long as a value makes it: values of 10000 bytes from --setting, from a
// settings file and from a set command are stored, answered alone and in their group, echoed and
// kept in the state file whole.
TEST(SimTextProtocol, LongValuesAreKeptWhole)
{
    const auto value = [](size_t size, unsigned seed, bool printable) {
        std::string v;
        for (size_t i = 0; v.size() < size; ++i) {
            const char c = static_cast<char>(printable ? 0x20 + (i * seed) % 0x5F : (i * seed) % 256);
            if (c != '\r' && c != '\n')
                v += c;
        }
        return v;
    };
    const std::string fromOption = value(10000, 7, true);
    const std::string fromFile = value(10000, 13, false);
    const std::string fromCommand = value(10000, 31, false);
    TempDir dir;
    const std::string file = "Main.Treble=" + fromFile + "\n";
    WriteFile(dir / "settings", Bytes(file.begin(), file.end()));
    const std::vector<std::string> wanted = {"Main.Bass=" + fromOption, "Main.Treble=" + fromFile};
    {
        Sim sim({"--state", dir / "state", "--settings-file", dir / "settings", "--setting", "Main.Bass=" + fromOption});
        Port port;
        ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
        EXPECT_TRUE(Whole(port.Query("Main.Bass"), fromOption));
        EXPECT_TRUE(Whole(port.Query("Main.Treble"), fromFile));
        port.Command("Main?");
        const std::vector<std::string> main = LinesUntilQuiet(port, 500);
        EXPECT_EQ(main.size(), 95u);
        for (const std::string& line : wanted)
            EXPECT_EQ(std::count(main.begin(), main.end(), line), 1) << line.substr(0, 12);
        port.Command("Zone2.Volume=" + fromCommand);
        EXPECT_TRUE(Whole(port.ReadLine(2000), "Zone2.Volume=" + fromCommand)) << "the echo";
        port.Command("Zone2?");
        const std::vector<std::string> zone2 = LinesUntilQuiet(port, 500);
        EXPECT_EQ(std::count(zone2.begin(), zone2.end(), "Zone2.Volume=" + fromCommand), 1);
    }
    Sim again({"--state", dir / "state"});
    Port port;
    ASSERT_TRUE(port.Open(again.PortPath(), B115200));
    EXPECT_TRUE(Whole(port.Query("Main.Bass"), fromOption));
    EXPECT_TRUE(Whole(port.Query("Main.Treble"), fromFile));
    EXPECT_TRUE(Whole(port.Query("Zone2.Volume"), fromCommand));
}
