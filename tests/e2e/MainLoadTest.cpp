// The main microcontroller's load against the unit simulator: the normal path, the boot ROM path
// of a unit in recovery mode, the power-cycle question and the recovery attempt after it, each
// fault the simulator can play, and the user settings around the load. What the simulator's
// flash holds afterwards is compared byte for byte with the image the loader meant to send.
#include "FirmwareTestSupport.h"
#include "LogCapture.h"
#include "TestLoadHost.h"
#include "TestTimings.h"
#include "SimHarness.h"
#include "ModuleResultPrinting.h"

#include "firmware/FirmwareData.h"
#include "loaders/BootMode.h"
#include "run/MainLoadRun.h"
#include "serial/ComPort.h"
#include "settings/SettingsDefaults.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

namespace
{
using simtest::Bytes;

const std::string FIRMWARE_DIR = std::string(K3XX_BINARY_DIR) + "/firmware";
const char* const BUILD = "K330_GX40B_DAB";

// What the user set on the unit before the run.
const std::vector<std::pair<std::string, std::string>> USER_SETTINGS = {
    {"Main.Volume", "-35"},
    {"Source2.Name", "Caf\xE9"},
    {"Source10.VideoFormat", "HDMI"},
    {"Preset4.Name", "Night"},
    {"Zone2.Mute", "On"},
};

std::vector<std::string> WithSettings(std::vector<std::string> args)
{
    for (const auto& setting : USER_SETTINGS)
        args.insert(args.end(), {"--setting", setting.first + "=" + setting.second});
    return args;
}

// One simulated unit with its state file, the loader's port and setup, and a host for the load.
struct MainUnit
{
    TempDir dir;
    std::string state;
    simtest::Sim sim;
    CTestPort port;
    CUpgradeSetup setup;
    TestLoadHost host;
    MainLoadOptions options;

    explicit MainUnit(std::vector<std::string> args)
        : state(dir / "state"), sim([&] {
              // the unit's flash work at a tenth of its time: these tests are not about timing
              args.insert(args.end(), {"--firmware", FIRMWARE_DIR, "--loader-idle-ms", "300", "--state", state,
                                       "--work-scale", "0.1"});
              return args;
          }())
    {
        host.m_realPauses = true;
        options.snapshotDirectory = wxString::FromUTF8(dir.Path().c_str());
        setup.m_session.m_detected.m_mainVersion = "v1.38";
        setup.m_plan.m_mcuData.SelectImage(BUILD);
    }

    bool Open(int rate) { return port.Open(wxString::FromUTF8(sim.PortPath().c_str()), rate); }

    // What the loader meant to send: the chosen image, stamped.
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

    // The user switches the unit off and on, then answers the question.
    void PowerCycleOnQuestion(std::deque<bool> answers)
    {
        host.m_powerCycleAnswers = answers;
        host.m_onPowerCycleQuestion = [this] {
            sim.Signal(SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        };
    }
};

std::vector<std::string> SnapshotFiles(const std::string& dir)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind("settings-", 0) == 0)
            files.push_back(entry.path().string());
    }
    return files;
}

TEST(MainLoad, NormalPathProgramsTheStampedImageAndKeepsTheSettings)
{
    for (const uint32_t configWord : {CONFIG_WORD_NONE, 0x12345678u})
    {
        MainUnit unit(WithSettings({}));
        ASSERT_TRUE(unit.Open(115200));
        unit.setup.m_plan.m_mcuData.SetConfigWord(configWord);
        unit.setup.m_options.m_logSettings = true;
        LogCapture log;

        const auto start = std::chrono::steady_clock::now();
        const MainLoadEnd end = RunMainLoad(unit.port, unit.host, unit.setup, unit.options);
        std::printf("main load with settings round trip through the pty: %lld ms\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count()));

        EXPECT_EQ(MainLoadEnd::NextStep, end) << log.Text();
        EXPECT_EQ(ModuleResult::ProgramOk, unit.setup.m_outcome.m_results[MODULE_MAIN]);
        EXPECT_TRUE(unit.setup.m_outcome.m_mainLoaded);
        const Bytes image = unit.Image();
        if (configWord != CONFIG_WORD_NONE)
        {
            EXPECT_EQ((Bytes{0x12, 0x34, 0x56, 0x78}), Bytes(image.begin() + 0x2FFD8, image.begin() + 0x2FFDC));
        }
        EXPECT_TRUE(unit.host.Questions().empty());

        for (const char* line : {"start main upgrade", "retrieve current user settings",
                                 "unit reported 615 of 615 settings", "download boot loader OK", "program OK",
                                 "checksum OK", "main upgrade completed successfully", "restore user settings",
                                 "restore user settings complete", "0 of 615 settings got no echo"})
            EXPECT_TRUE(log.Has(line)) << line << "\n" << log.Text();
        EXPECT_TRUE(log.Has("Main.Volume=-35")) << "-log-settings shows what differs from the defaults";

        // the bar: 0 before the first block, then what has left the PC (never back, at most 99
        // before the 192nd), 100 once every block is acknowledged and again once the checksum
        // matched, then the restore from 0 to 100
        const std::vector<int> progress = unit.host.Progress();
        ASSERT_GE(progress.size(), 194u + 615u);
        EXPECT_EQ(0, progress[0]);
        for (size_t i = 1; i < 192; ++i)
            EXPECT_LE(progress[i - 1], progress[i]) << i;
        EXPECT_LE(progress[191], 99);
        EXPECT_EQ(100, progress[192]);
        EXPECT_EQ(100, progress[193]);
        EXPECT_EQ(100, progress.back());
        const std::vector<wxString> messages = unit.host.Messages();
        EXPECT_EQ((std::vector<wxString>{"Main Firmware Loaded Successfully", "Restoring user settings..."}), messages);

        // the snapshot beside the log, whole
        const std::vector<std::string> snapshots = SnapshotFiles(unit.dir.Path());
        ASSERT_EQ(1u, snapshots.size());
        EXPECT_NE(std::string::npos, snapshots[0].find("settings-K3X0012345-"));
        const auto saved = simtest::ParseSettingLines(simtest::ReadFileBytes(snapshots[0]));
        EXPECT_EQ(615u, saved.size());
        EXPECT_EQ("-35", saved.at("Main.Volume"));
        // On disk as an open journal before the image, closed once every setting was echoed.
        const std::string closed = snapshots[0];
        ASSERT_EQ(".txt", closed.substr(closed.size() - 4));
        EXPECT_EQ(std::string::npos, closed.find(".open.")) << closed;
        const std::string open = closed.substr(0, closed.size() - 4) + ".open.txt";
        EXPECT_TRUE(log.Has("user settings journal opened: " + open)) << log.Text();
        EXPECT_TRUE(log.Has("user settings journal closed: " + closed)) << log.Text();
        EXPECT_LT(log.Index("user settings journal opened: " + open), log.Index("download boot loader OK")) << log.Text();
        // Every setting came back: the snapshot is forgotten, so a recovery that follows (of this
        // unit or of another one) names no file of this unit's settings.
        EXPECT_EQ("", unit.setup.m_outcome.m_snapshotPath);
        unit.setup.m_session.m_recoveryMode = true;
        EXPECT_EQ("", PendingSnapshot(unit.setup));

        EXPECT_TRUE(unit.Flash() == image) << "the simulator's flash differs from the stamped image";
        const auto settings = unit.UnitSettings();
        for (const auto& setting : USER_SETTINGS)
            EXPECT_EQ(setting.second, settings.at(setting.first)) << setting.first;
        EXPECT_EQ("9", settings.at("Tuner.AMStep")) << "the unit's own value, not the table's default";
    }
}

TEST(MainLoad, FromAFileWithAndWithoutAConfigurationWord)
{
    // "-mcu FILE [word]": an S-record image replaces the carried one.
    const TempDir files;
    const Bytes content = LoadableMainImage(9);
    const std::string path = files.Write("main.s28", "S00600004844521B\n" + MakeS2Lines(0xD0000, content));
    for (const uint32_t configWord : {CONFIG_WORD_NONE, 0x00000100u})
    {
        MainUnit unit(WithSettings({}));
        ASSERT_TRUE(unit.Open(115200));
        ASSERT_TRUE(unit.setup.m_plan.m_mcuData.LoadFromFile(wxString::FromUTF8(path.c_str()), 0));
        unit.setup.m_plan.m_mcuData.SetConfigWord(configWord);
        unit.setup.m_options.m_fast = false;
        EXPECT_EQ(MainLoadEnd::NextStep, RunMainLoad(unit.port, unit.host, unit.setup, unit.options));
        Bytes expected = content;
        if (configWord != CONFIG_WORD_NONE)
            std::copy_n(std::begin({uint8_t(0x00), uint8_t(0x00), uint8_t(0x01), uint8_t(0x00)}), 4,
                        expected.begin() + 0x2FFD8);
        EXPECT_TRUE(unit.Flash() == expected) << configWord;
    }
}

TEST(MainLoad, FastModeNeitherSavesNorRestoresSettings)
{
    MainUnit unit(WithSettings({}));
    ASSERT_TRUE(unit.Open(115200));
    unit.setup.m_options.m_fast = true;
    unit.setup.m_plan.m_redetect = true;
    LogCapture log;
    EXPECT_EQ(MainLoadEnd::Redetect, RunMainLoad(unit.port, unit.host, unit.setup, unit.options));
    EXPECT_EQ(ModuleResult::ProgramOk, unit.setup.m_outcome.m_results[MODULE_MAIN]);
    EXPECT_FALSE(log.Has("retrieve current user settings"));
    EXPECT_FALSE(log.Has("restore user settings"));
    EXPECT_TRUE(SnapshotFiles(unit.dir.Path()).empty());
    EXPECT_EQ("Off", unit.UnitSettings().at("Zone2.Mute")) << "the new firmware starts from its defaults";
}

TEST(MainLoad, RecoveryModeLoadsThroughTheBootRom)
{
    MainUnit unit(WithSettings({"--start-recovery"}));
    ASSERT_TRUE(unit.Open(9600));
    // detection's probe has adjusted the boot ROM's bit rate before the load
    ASSERT_TRUE(SyncBootMode(unit.port, unit.host));
    unit.setup.m_session.m_recoveryMode = true;
    LogCapture log;
    EXPECT_EQ(MainLoadEnd::Summary, RunMainLoad(unit.port, unit.host, unit.setup, unit.options));
    EXPECT_EQ(ModuleResult::ProgramOk, unit.setup.m_outcome.m_results[MODULE_MAIN]);
    EXPECT_TRUE(unit.setup.m_outcome.m_mainLoaded);
    for (const char* line : {"start main recover", "Renesas boot loader version: VER.1.00", "download boot loader OK",
                             "checksum OK", "main upgrade completed successfully"})
        EXPECT_TRUE(log.Has(line)) << line << "\n" << log.Text();
    EXPECT_FALSE(log.Has("retrieve current user settings"));
    EXPECT_FALSE(log.Has("restore user settings"));
    EXPECT_TRUE(unit.Flash() == unit.Image());
}

TEST(MainLoad, BootRomThatRefusesTheIdCode)
{
    // A flash whose ID code is not ours: the ID check fails and the status says so.
    MainUnit unit({"--start-recovery", "--build", "K330_NONE_DAB", "--id-code", "00000000000000"});
    ASSERT_TRUE(unit.Open(9600));
    ASSERT_TRUE(SyncBootMode(unit.port, unit.host));
    unit.setup.m_session.m_recoveryMode = true;
    unit.host.m_powerCycleAnswers = {false};
    LogCapture log;
    EXPECT_EQ(MainLoadEnd::Summary, RunMainLoad(unit.port, unit.host, unit.setup, unit.options));
    EXPECT_EQ(ModuleResult::LoadError, unit.setup.m_outcome.m_results[MODULE_MAIN]);
    EXPECT_FALSE(unit.setup.m_outcome.m_mainLoaded);
    EXPECT_TRUE(log.Has("read invalid boot loader status: 80 04")) << log.Text();
    EXPECT_TRUE(log.Has("retry canceled"));
}

struct FaultCase
{
    std::vector<std::string> args;
    ModuleResult result;
    std::vector<std::string> logLines;
};

// Each fault fails the first load; the user cancels the power-cycle question.
TEST(MainLoad, FaultsGiveTheirResultAndCancelEndsAtTheSummary)
{
    const FaultCase cases[] = {
        {{"--fault-no-upgrade-confirm"}, ModuleResult::LoadError, {"download boot loader error"}},
        {{"--fault-no-announce"}, ModuleResult::LoadError, {"download boot loader error"}},
        {{"--fault-ack-miss", "5"}, ModuleResult::ProgramError, {"programming error"}},
        {{"--fault-ack-ng", "3"}, ModuleResult::ProgramError, {"block 3: refused", "programming error"}},
        {{"--fault-checksum", "main"}, ModuleResult::ChecksumError, {"program OK", "checksum error"}},
        {{"--fault-no-checksum", "main"}, ModuleResult::ChecksumError, {"timeout reading checksum", "checksum error"}},
        {{"--fault-silent-after", "20"}, ModuleResult::ProgramError, {"programming error"}},
    };
    for (const FaultCase& c : cases)
    {
        MainUnit unit(WithSettings(c.args));
        ASSERT_TRUE(unit.Open(115200));
        unit.host.m_powerCycleAnswers = {false};
        LogCapture log;
        EXPECT_EQ(MainLoadEnd::Summary, RunMainLoad(unit.port, unit.host, unit.setup, unit.options)) << c.args[0];
        EXPECT_EQ(c.result, unit.setup.m_outcome.m_results[MODULE_MAIN]) << c.args[0];
        EXPECT_FALSE(unit.setup.m_outcome.m_mainLoaded) << c.args[0];
        EXPECT_EQ(std::vector<std::string>{"power cycle"}, unit.host.Questions()) << c.args[0];
        for (const std::string& line : c.logLines)
            EXPECT_TRUE(log.Has(line)) << c.args[0] << ": " << line << "\n" << log.Text();
        EXPECT_TRUE(log.Has("retry canceled")) << c.args[0];
        EXPECT_FALSE(log.Has("main upgrade completed successfully")) << c.args[0];
        EXPECT_FALSE(log.Has("restore user settings")) << c.args[0];
    }
}

// An attempt that ends before any of the image went out erased nothing: the unit still answers in
// its firmware, so it is loaded again at once, without the power-cycle question, and the log says
// what the unit answered in place of the handshake.
TEST(MainLoad, AFailedHandshakeIsRetriedWithoutAPowerCycle)
{
    const FaultCase cases[] = {
        {{"--fault-no-upgrade-confirm"}, ModuleResult::ProgramOk, {"upgrade mode not confirmed: the unit sent no line"}},
    };
    for (const FaultCase& c : cases)
    {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--fault-loads", "1"});
        MainUnit unit(WithSettings(args));
        ASSERT_TRUE(unit.Open(115200));
        LogCapture log;
        EXPECT_EQ(MainLoadEnd::NextStep, RunMainLoad(unit.port, unit.host, unit.setup, unit.options)) << c.args[0];
        EXPECT_EQ(c.result, unit.setup.m_outcome.m_results[MODULE_MAIN]) << c.args[0] << "\n" << log.Text();
        EXPECT_TRUE(unit.host.Questions().empty()) << c.args[0] << ": no power cycle for a unit that lost nothing";
        for (const std::string& line : c.logLines)
            EXPECT_TRUE(log.Has(line)) << c.args[0] << ": " << line << "\n" << log.Text();
        EXPECT_TRUE(log.InOrder({"download boot loader error", "the unit still runs its firmware: loading again",
                                 "download boot loader OK", "main upgrade completed successfully"}))
            << c.args[0] << "\n" << log.Text();
        EXPECT_TRUE(unit.setup.m_outcome.m_settingsOk) << c.args[0] << ": " << unit.setup.m_outcome.m_settingsResult.english;
    }
}

// A load that dies half way leaves the flash erased: after the power cycle the unit sits in its
// boot ROM, the retry goes through it, and the settings saved before the first attempt go back.
TEST(MainLoad, FailedLoadPowerCycleBootRomRetryKeepsTheSettings)
{
    struct Case
    {
        std::vector<std::string> args;
        int powerCycle; // SIGUSR1: normal, the unit decides; SIGUSR2: into the boot ROM
    };
    const Case cases[] = {
        {{"--fault-ack-ng", "1"}, SIGUSR1},
        {{"--fault-ack-ng", "100"}, SIGUSR1},
        // the unit took every block but one acknowledgement was lost; it comes up in its boot ROM
        {{"--fault-ack-miss", "5"}, SIGUSR2},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--fault-loads", "1"});
        MainUnit unit(WithSettings(args));
        ASSERT_TRUE(unit.Open(115200));
        unit.PowerCycleOnQuestion({true});
        unit.host.m_onPowerCycleQuestion = [&unit, &c] {
            unit.sim.Signal(c.powerCycle);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        };
        LogCapture log;
        EXPECT_EQ(MainLoadEnd::NextStep, RunMainLoad(unit.port, unit.host, unit.setup, unit.options)) << c.args[0];
        EXPECT_EQ(ModuleResult::ProgramOk, unit.setup.m_outcome.m_results[MODULE_MAIN]) << c.args[0];
        EXPECT_TRUE(unit.setup.m_outcome.m_mainLoaded);
        EXPECT_EQ(std::vector<std::string>{"power cycle"}, unit.host.Questions()) << c.args[0];
        for (const char* line : {"programming error", "retry selected", "synced with Renesas boot loader",
                                 "download boot loader OK", "main upgrade completed successfully",
                                 "restore user settings complete"})
            EXPECT_TRUE(log.Has(line)) << c.args[0] << ": " << line << "\n" << log.Text();
        EXPECT_TRUE(unit.Flash() == unit.Image()) << c.args[0];
        const auto settings = unit.UnitSettings();
        for (const auto& setting : USER_SETTINGS)
            EXPECT_EQ(setting.second, settings.at(setting.first)) << c.args[0] << " " << setting.first;
    }
}

// The handshake fails on the first load and on both plain retries (nothing erased, the unit in its
// firmware), then the power cycle brings up a unit of the earlier family.
TEST(MainLoad, EarlierFamilyUnitAfterThePowerCycleTakesTheNormalPath)
{
    MainUnit unit(WithSettings({"--fault-no-upgrade-confirm", "--fault-loads", "3", "--fault-k210-after-cycle"}));
    ASSERT_TRUE(unit.Open(115200));
    unit.PowerCycleOnQuestion({true});
    LogCapture log;
    EXPECT_EQ(MainLoadEnd::NextStep, RunMainLoad(unit.port, unit.host, unit.setup, unit.options));
    EXPECT_EQ(ModuleResult::ProgramOk, unit.setup.m_outcome.m_results[MODULE_MAIN]);
    EXPECT_TRUE(log.Has("main version found: v1.38")) << log.Text();
    EXPECT_EQ("v1.38", unit.setup.m_session.m_detected.m_mainVersion);
    EXPECT_TRUE(unit.Flash() == unit.Image());
}

// A unit that reports its volume now and then: what it said while the port listened for the boot
// ROM at 9600 bit/s arrives as junk, which must not stand before the model's answer.
TEST(MainLoad, EarlierFamilyUnitTalkingDuringTheBootRomProbeIsStillRecognised)
{
    MainUnit unit(WithSettings({"--fault-no-upgrade-confirm", "--fault-loads", "3", "--fault-k210-after-cycle",
                                "--status-every", "40"}));
    ASSERT_TRUE(unit.Open(115200));
    unit.PowerCycleOnQuestion({true});
    LogCapture log;
    EXPECT_EQ(MainLoadEnd::NextStep, RunMainLoad(unit.port, unit.host, unit.setup, unit.options)) << log.Text();
    EXPECT_EQ(ModuleResult::ProgramOk, unit.setup.m_outcome.m_results[MODULE_MAIN]);
    EXPECT_EQ(std::vector<std::string>{"power cycle"}, unit.host.Questions());
    EXPECT_TRUE(unit.Flash() == unit.Image());
}

TEST(MainLoad, CurrentFamilyUnitAfterThePowerCycleIsAskedAgain)
{
    // The loader program never started, so the unit comes back with its firmware and its own
    // model: not a unit the recovery attempt loads. The question comes again until Cancel.
    MainUnit unit(WithSettings({"--fault-no-upgrade-confirm"}));
    ASSERT_TRUE(unit.Open(115200));
    unit.PowerCycleOnQuestion({true, false});
    LogCapture log;
    EXPECT_EQ(MainLoadEnd::Summary, RunMainLoad(unit.port, unit.host, unit.setup, unit.options));
    EXPECT_EQ(ModuleResult::LoadError, unit.setup.m_outcome.m_results[MODULE_MAIN]);
    EXPECT_EQ((std::vector<std::string>{"power cycle", "power cycle"}), unit.host.Questions());
    EXPECT_FALSE(unit.setup.m_outcome.m_mainLoaded);
    // Why the retry after the power cycle could not go on: the unit still ran its firmware.
    EXPECT_TRUE(log.Has("neither the boot ROM nor an earlier model answered: the unit sent Main.Model=K330"))
        << log.Text();
}

TEST(MainLoad, SettingsRoundTripAcrossTheSource10Rule)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* expected;
    };
    const Case cases[] = {
        {{"--main-version", "v1.38"}, "HDMI"},
        {{"--main-version", "v1.37"}, "HDMI"},
        {{"--fault-old-main-version"}, "Tuner"},
    };
    for (const Case& c : cases)
    {
        MainUnit unit(WithSettings(c.args));
        ASSERT_TRUE(unit.Open(115200));
        unit.setup.m_session.m_detected.m_mainVersion = c.args[0] == "--main-version" ? c.args[1] : "v1.36";
        EXPECT_EQ(MainLoadEnd::NextStep, RunMainLoad(unit.port, unit.host, unit.setup, unit.options));
        const auto settings = unit.UnitSettings();
        EXPECT_EQ(c.expected, settings.at("Source10.VideoFormat")) << c.args.back();
        EXPECT_EQ("-35", settings.at("Main.Volume"));
    }
}

TEST(MainLoad, UnknownKeysAreNotWrittenBack)
{
    MainUnit unit(WithSettings({"--setting", "Main.Secret=1"}));
    ASSERT_TRUE(unit.Open(115200));
    unit.setup.m_options.m_logSettings = true;
    LogCapture log;
    EXPECT_EQ(MainLoadEnd::NextStep, RunMainLoad(unit.port, unit.host, unit.setup, unit.options));
    EXPECT_TRUE(log.Has("Main.Secret=1")) << "logged when it arrives";
    EXPECT_TRUE(log.Has("unit reported 615 of 615 settings")) << log.Text();
    EXPECT_EQ(0u, unit.UnitSettings().count("Main.Secret")) << "the new firmware does not know it";
}

TEST(MainLoad, AUnitThatEchoesNoSettingStillGetsThemAll)
{
    MainUnit unit(WithSettings({"--fault-no-settings-echo"}));
    ASSERT_TRUE(unit.Open(115200));
    unit.port.SetTimings(WithWait(unit.port.Timings(), &UnitTimings::settingsEcho, 5));
    LogCapture log;
    EXPECT_EQ(MainLoadEnd::NextStep, RunMainLoad(unit.port, unit.host, unit.setup, unit.options));
    EXPECT_TRUE(log.Has("615 of 615 settings got no echo")) << log.Text();
    // Nothing confirmed the settings: the snapshot stays named, for this unit only.
    const std::vector<std::string> snapshots = SnapshotFiles(unit.dir.Path());
    ASSERT_EQ(1u, snapshots.size());
    EXPECT_EQ(wxString::FromUTF8(snapshots[0].c_str()), unit.setup.m_outcome.m_snapshotPath);
    unit.setup.Reset();
    unit.setup.m_session.m_recoveryMode = true;
    EXPECT_EQ("", PendingSnapshot(unit.setup)) << "the next detection may find another unit";
    const auto settings = unit.UnitSettings();
    for (const auto& setting : USER_SETTINGS)
        EXPECT_EQ(setting.second, settings.at(setting.first)) << setting.first;
}
} // namespace
