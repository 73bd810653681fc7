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
