// The serial adapter pulled in the middle of a main load and plugged back: the simulator closes its
// pseudo-terminal (the loader's port hangs up, the device node goes) and later opens a new one at
// the same link. The same run waits for it, opens it again and goes on: the power-cycle question
// and the recovery through the boot ROM after a pull in the image, the settings read or written
// again after a pull in either transfer. The unit ends with the image byte for byte and every
// setting it had.
#include "LogCapture.h"
#include "ModuleResultPrinting.h"
#include "SimHarness.h"
#include "TestLoadHost.h"

#include "run/MainLoadRun.h"
#include "run/UpgradeSetup.h"
#include "serial/ComPort.h"
#include "TestTimings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

namespace
{
using simtest::Bytes;
using Clock = std::chrono::steady_clock;

const std::string FIRMWARE_DIR = std::string(K3XX_BINARY_DIR) + "/firmware";
const char* const BUILD = "K330_GX40B_DAB";

// What the user set on the unit before the run: a factory reset would lose every one of them.
const std::vector<std::pair<std::string, std::string>> USER_SETTINGS = {
    {"Main.Volume", "-35"},
    {"Source2.Name", "Caf\xE9"},
    {"Preset4.Name", "Night"},
    {"Zone2.Mute", "On"},
};

// Where the unit's received bytes stand in a main load with the settings kept: the group queries
// come first (about 150 bytes), then the serial number query, the loader program (under 3 KB) and
// the image (0x30000 bytes); the 615 set commands (about 14 KB) follow once it is programmed.
const long long IN_SETTINGS_READ = 40;
const long long IN_LOADER_PROGRAM = 1200;
const long long EARLY_IN_IMAGE = 12000;
const long long MIDDLE_OF_IMAGE = 100000;
const long long IN_SETTINGS_RESTORE = 207000;

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One simulated unit whose cable's adapter is pulled after pullAtByte received bytes and plugged
// back plugBackMs later (negative: never), reached by the loader through the simulator's link.
struct PulledUnit
{
    TempDir dir;
    std::string state;
    std::string link;
    simtest::Sim sim;
    CTestPort port;
    CUpgradeSetup setup;
    TestLoadHost host;
    MainLoadOptions options;

    PulledUnit(long long pullAtByte, int plugBackMs)
        : state(dir / "state"), link(dir / "ttyLINK"), sim([&] {
              std::vector<std::string> args = {"--firmware", FIRMWARE_DIR, "--loader-idle-ms", "300", "--state",
                                               state, "--work-scale", "0.1", "--link", link, "--unplug-at-byte",
                                               std::to_string(pullAtByte)};
              if (plugBackMs >= 0)
                  args.insert(args.end(), {"--plug-back-ms", std::to_string(plugBackMs)});
              for (const auto& setting : USER_SETTINGS)
                  args.insert(args.end(), {"--setting", setting.first + "=" + setting.second});
              return args;
          }())
    {
        host.m_realPauses = true;
        options.snapshotDirectory = wxString::FromUTF8(dir.Path().c_str());
        setup.m_session.m_detected.m_mainVersion = "v1.38";
        setup.m_plan.m_mcuData.SelectImage(BUILD);
        // The user switches the unit off and on when asked; a load cut off in its image leaves
        // the unit to its boot ROM.
        host.m_onPowerCycleQuestion = [this] {
            sim.Signal(SIGUSR2);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        };
    }

    bool Open() { return port.Open(wxString::FromUTF8(link.c_str()), 115200); }

    Bytes Image()
    {
        const uint8_t* data = static_cast<const uint8_t*>(setup.m_plan.m_mcuData.GetImageData(0));
        return Bytes(data, data + setup.m_plan.m_mcuData.GetImageSize(0));
    }
    // Ends the simulator, which saves its state.
    Bytes Flash()
    {
        sim.Stop();
        return simtest::StateSection(state, "main");
    }
    std::map<std::string, std::string> UnitSettings()
    {
        sim.Stop();
        return simtest::ParseSettingLines(simtest::StateSection(state, "settings"));
    }
};

std::vector<std::string> SnapshotFiles(const std::string& dir)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
    {
        if (entry.path().filename().string().rfind("settings-", 0) == 0)
            files.push_back(entry.path().string());
    }
    return files;
}

// Where a log line first appears; npos when it does not.
size_t Position(const std::string& log, const std::string& line)
{
    return log.find(line);
}

TEST(PortReturn, PulledAndPluggedBackTheSameRunEndsWithTheImageAndEverySetting)
{
    struct Case
    {
        const char* where;
        long long pullAtByte;
        // The log line the pull comes after, and the one that comes only after it and again once the
        // port is back: the pull struck in its phase, and the phase was done again.
        const char* after;
        const char* before;
        // The image was cut off: the unit needs the power cycle into its boot ROM.
        bool powerCycle;
    };
    const Case cases[] = {
        {"settings read", IN_SETTINGS_READ, "retrieve current user settings", "download boot loader OK", false},
        // Nothing erased yet: the unit answers as it did, and it is loaded again without a power cycle.
        {"loader program", IN_LOADER_PROGRAM, "retrieve current user settings", "download boot loader OK", false},
        {"early in the image", EARLY_IN_IMAGE, "download boot loader OK", "synced with Renesas boot loader", true},
        {"middle of the image", MIDDLE_OF_IMAGE, "download boot loader OK", "synced with Renesas boot loader", true},
        {"settings restore", IN_SETTINGS_RESTORE, "restore user settings", "restore user settings complete", false},
    };
    for (const Case& c : cases)
    {
        PulledUnit unit(c.pullAtByte, 1500);
        ASSERT_TRUE(unit.Open()) << c.where;
        const std::string portName = unit.link;
        unit.host.m_awaitPortAnswers = {true};
        unit.host.m_powerCycleAnswers = {true};
        LogCapture log;
        EXPECT_EQ(MainLoadEnd::NextStep, RunMainLoad(unit.port, unit.host, unit.setup, unit.options)) << c.where;
        EXPECT_EQ(ModuleResult::ProgramOk, unit.setup.m_outcome.m_results[MODULE_MAIN]) << c.where;

        // Told once that the port went and once that it is back; the power cycle only after that.
        std::vector<std::string> expected = {"await port " + portName, "port back " + portName};
        if (c.powerCycle)
            expected.push_back("power cycle");
        EXPECT_EQ(expected, unit.host.Questions()) << c.where << "\n" << log.Text();
        const std::string text = log.Text();
        const size_t lost = Position(text, "port lost: " + portName);
        ASSERT_NE(std::string::npos, lost) << c.where << "\n" << text;
        const size_t back = Position(text, "port back: " + portName);
        EXPECT_LT(Position(text, c.after), lost) << c.where << "\n" << text;
        EXPECT_LT(lost, Position(text, c.before)) << c.where << "\n" << text;
        EXPECT_LT(lost, back) << c.where;
        EXPECT_NE(std::string::npos, text.find(c.before, back)) << c.where << "\n" << text;
        EXPECT_TRUE(log.Has("restore user settings complete")) << c.where;
        if (c.pullAtByte == IN_LOADER_PROGRAM)
        {
            EXPECT_TRUE(log.Has("the unit still runs its firmware: loading again")) << text;
        }
        EXPECT_TRUE(unit.setup.m_outcome.m_settingsOk) << c.where << ": " << unit.setup.m_outcome.m_settingsResult.english;

        EXPECT_TRUE(unit.Flash() == unit.Image()) << c.where << ": the main flash differs from the image";
        const auto settings = unit.UnitSettings();
        for (const auto& setting : USER_SETTINGS)
            EXPECT_EQ(setting.second, settings.at(setting.first)) << c.where << " " << setting.first;
    }
}

// A host that cannot wait gives up at once, without the pointless power-cycle question, and the
// settings read before the load stay whole on disk for the next run.
TEST(PortReturn, AHostThatCannotWaitGivesUpPromptlyWithTheSnapshotOnDisk)
{
    PulledUnit unit(MIDDLE_OF_IMAGE, -1);
    ASSERT_TRUE(unit.Open());
    LogCapture log;
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(MainLoadEnd::Summary, RunMainLoad(unit.port, unit.host, unit.setup, unit.options));
    // The whole load up to the pull takes a few seconds; the bound only tells giving up from a hang.
    EXPECT_LT(MillisecondsSince(start), 30000);
    EXPECT_NE(ModuleResult::ProgramOk, unit.setup.m_outcome.m_results[MODULE_MAIN]);
    EXPECT_EQ(std::vector<std::string>{"await port " + unit.link}, unit.host.Questions()) << log.Text();
    EXPECT_TRUE(log.Has("port lost: " + unit.link)) << log.Text();
    EXPECT_FALSE(unit.port.IsOpen());

    const std::vector<std::string> snapshots = SnapshotFiles(unit.dir.Path());
    ASSERT_EQ(1u, snapshots.size());
    EXPECT_EQ(wxString::FromUTF8(snapshots[0].c_str()), unit.setup.m_outcome.m_snapshotPath);
    const auto saved = simtest::ParseSettingLines(simtest::ReadFileBytes(snapshots[0]));
    EXPECT_EQ(615u, saved.size());
    for (const auto& setting : USER_SETTINGS)
        EXPECT_EQ(setting.second, saved.at(setting.first)) << setting.first;
}

// Cancel while the port is awaited (it never comes back) ends the wait and the load promptly.
TEST(PortReturn, CancelWhileWaitingEndsTheLoad)
{
    PulledUnit unit(EARLY_IN_IMAGE, -1);
    ASSERT_TRUE(unit.Open());
    unit.host.m_awaitPortAnswers = {true};
    unit.host.m_powerCycleAnswers = {true};
    Clock::time_point cancelled;
    std::thread canceller;
    unit.host.m_onAwaitPort = [&] {
        canceller = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            cancelled = Clock::now();
            unit.host.Cancel();
        });
    };
    LogCapture log;
    EXPECT_EQ(MainLoadEnd::Summary, RunMainLoad(unit.port, unit.host, unit.setup, unit.options));
    ASSERT_TRUE(canceller.joinable());
    canceller.join();
    EXPECT_LT(MillisecondsSince(cancelled), 5000);
    EXPECT_NE(ModuleResult::ProgramOk, unit.setup.m_outcome.m_results[MODULE_MAIN]);
    EXPECT_EQ(std::vector<std::string>{"await port " + unit.link}, unit.host.Questions()) << log.Text();
    EXPECT_TRUE(log.Has("gave up waiting for " + unit.link)) << log.Text();
}
} // namespace
