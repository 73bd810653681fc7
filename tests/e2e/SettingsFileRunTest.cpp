// A unit's user settings kept in a file, against the unit simulator: a backup and a restore into a
// unit back at its factory settings give the same 615 values byte for byte; keys the file lacks or
// the unit does not know; a unit that echoes nothing; and the snapshot of a main load that failed,
// brought back after the recovery through the boot ROM.
#include "LogCapture.h"
#include "TestLoadHost.h"
#include "SimHarness.h"

#include "loaders/BootMode.h"
#include "run/MainLoadRun.h"
#include "serial/ComPort.h"
#include "serial/UnitProtocol.h"
#include "settings/SettingsFile.h"
#include "run/UpgradeSetup.h"
#include "TestTimings.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>

namespace
{
using simtest::Bytes;

const std::string FIRMWARE_DIR = std::string(K3XX_BINARY_DIR) + "/firmware";
const char* const BUILD = "K330_GX40B_DAB";

// What the owner set up on the unit: values of several groups, one with an accented letter.
const std::vector<std::pair<std::string, std::string>> USER_SETTINGS = {
    {"Main.Volume", "-35"},    {"Source2.Name", "Caf\xE9 Br\xFB"}, {"Source10.VideoFormat", "HDMI"},
    {"Preset4.Name", "Night"}, {"Zone2.Mute", "On"},               {"iPod.Shuffle", "Songs"},
    {"Main.Distance.UOM", "Meters"},
};

// Appends two arguments per entry after those already in args, such as "--setting" and
// "Main.Volume=-35", so the seven settings add fourteen. The values pass as raw bytes, which keeps
// the accented letters as single bytes.
std::vector<std::string> WithSettings(std::vector<std::string> args)
{
    for (const auto& setting : USER_SETTINGS)
        args.insert(args.end(), {"--setting", setting.first + "=" + setting.second});
    return args;
}

// Reads the state file, not the running unit, so the simulator has to be stopped first or its
// latest values may be absent.
std::map<std::string, std::string> SettingsOf(const std::string& state)
{
    return simtest::ParseSettingLines(simtest::StateSection(state, "settings"));
}

std::string TranscriptOf(const std::string& path)
{
    const Bytes bytes = simtest::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// For paths only: FromUTF8 gives an empty string for bytes that are not valid UTF-8, as in the
// accented setting values above.
wxString Text(const std::string& path)
{
    return wxString::FromUTF8(path.c_str());
}

// Whole milliseconds, with the fraction cut off. The steady clock keeps a change of the system
// time out of the result, which is only printed and not checked.
long long MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// One simulated unit with its state file and a transcript, and the loader's port to it.
struct Unit
{
    std::string state;
    std::string transcript;
    simtest::Sim sim;
    CTestPort port;

    // The name decides the files: two units created one after the other with the same directory
    // and name share a state file, while a new name starts without earlier memories.
    Unit(const TempDir& dir, const std::string& name, std::vector<std::string> args)
        : state(dir / (name + ".state")), transcript(dir / (name + ".transcript")), sim([&] {
              args.insert(args.end(), {"--firmware", FIRMWARE_DIR, "--loader-idle-ms", "300", "--state", state,
                                       "--transcript", transcript, "--work-scale", "0.1"});
              return args;
          }())
    {
    }
    bool Open(int rate) { return port.Open(wxString::FromUTF8(sim.PortPath().c_str()), rate); }
    // Ends the simulator, which saves its state.
    std::map<std::string, std::string> Settings()
    {
        // After this the unit can no longer be used in the test, so everything that needs a live
        // port has to come before it.
        port.Close();
        sim.Stop();
        return SettingsOf(state);
    }
};

TEST(SettingsFileRun, BackupThenRestoreIntoAFactoryFreshUnitGivesEverySettingBack)
{
    TempDir dir;
    const std::string file = dir / "backup.txt";
    TestLoadHost host;

    Unit before(dir, "before", WithSettings({}));
    ASSERT_TRUE(before.Open(115200));
    CUnitSettings settings;
    auto start = std::chrono::steady_clock::now();
    const SettingsBackupResult backup = BackupSettings(before.port, host, settings, "v1.38", false, Text(file));
    std::printf("backup of 615 settings from the simulator: %lld ms\n", MillisecondsSince(start));
    EXPECT_EQ(615u, backup.reported);
    EXPECT_TRUE(backup.written);
    const std::map<std::string, std::string> original = before.Settings();
    // Stops the test here if the backup unit did not hold the full set, since the comparison at
    // the end is only as good as this map.
    ASSERT_EQ(615u, original.size());
    EXPECT_EQ("Caf\xE9 Br\xFB", original.at("Source2.Name"));
    EXPECT_FALSE(TranscriptOf(before.transcript).find("Main.Volume=-35") == std::string::npos);

    // The unit back at its factory settings.
    Unit after(dir, "after", {});
    // Its own name gives this unit its own state file, so the first unit's values can reach it
    // only through the backup file.
    ASSERT_TRUE(after.Open(115200));
    CUnitSettings::Values values;
    SettingsFileProblem problem;
    ASSERT_TRUE(ReadSettingsFile(Text(file), values, problem)) << problem.Describe().english;
    start = std::chrono::steady_clock::now();
    const SettingsRestoreResult restore = RestoreSettings(after.port, host, values, false);
    std::printf("restore of 615 settings into the simulator: %lld ms\n", MillisecondsSince(start));
    EXPECT_EQ(615u, restore.sent);
    EXPECT_EQ(615u, restore.echoed);
    EXPECT_FALSE(restore.cancelled);
    const std::vector<int> progress = host.Progress();
    // A lower bound, as the same host also served the backup; the last entry must come from the
    // restore and be 100.
    ASSERT_GE(progress.size(), 615u);
    EXPECT_EQ(100, progress.back());
    EXPECT_TRUE(after.Settings() == original) << "every value back, byte for byte";
}

TEST(SettingsFileRun, OnlyKnownKeysOfTheFileAreSentAndAMuteUnitIsCounted)
{
    TempDir dir;
    TestLoadHost host;
    LogCapture log;
    // Three keys, of which Main.Model is not a known setting: it is skipped and logged, so both
    // restores below count 2 sent.
    const CUnitSettings::Values values = {
        {"Main.Volume", "-40"}, {"Main.Model", "K999"}, {"Zone3.Mode", "Zone"}};
    {
        Unit unit(dir, "known", {});
        ASSERT_TRUE(unit.Open(115200));
        const SettingsRestoreResult restore = RestoreSettings(unit.port, host, values, false);
        EXPECT_EQ(2u, restore.sent);
        EXPECT_EQ(2u, restore.echoed);
        const std::string transcript = TranscriptOf(unit.transcript);
        const auto settings = unit.Settings();
        EXPECT_EQ("-40", settings.at("Main.Volume"));
        EXPECT_EQ("Zone", settings.at("Zone3.Mode"));
        EXPECT_EQ("Off", settings.at("Zone2.Mute")) << "a key the file lacks is not sent";
        // Reads the transcript again now that the unit has stopped, whereas the copy above was
        // taken while it still ran.
        EXPECT_EQ(std::string::npos, TranscriptOf(unit.transcript).find("Main.Model=K999"));
        EXPECT_EQ(std::string::npos, transcript.find("Zone2.Mute="));
        EXPECT_TRUE(log.Has("skipped setting outside the known keys: Main.Model")) << log.Text();
    }
    {
        // A fresh state file under a new name: the -40 found at the end must come from this
        // restore and not from the block above.
        Unit unit(dir, "mute", {"--fault-no-settings-echo"});
        ASSERT_TRUE(unit.Open(115200));
        const SettingsRestoreResult restore = RestoreSettings(unit.port, host, values, true, 20);
        EXPECT_EQ(2u, restore.sent);
        EXPECT_EQ(0u, restore.echoed);
        EXPECT_TRUE(log.Has("Main.Volume=-40")) << "-log-settings names the command without an echo";
        EXPECT_EQ("-40", unit.Settings().at("Main.Volume")) << "stored, only not echoed";
    }
}

TEST(SettingsFileRun, SnapshotOfAFailedMainLoadBringsTheSettingsBackAfterTheRecovery)
{
    TempDir dir;
    TestLoadHost host;
    host.m_realPauses = true;
    MainLoadOptions options;
    options.snapshotDirectory = Text(dir.Path());
    CUpgradeSetup setup;
    setup.m_session.m_detected.m_mainVersion = "v1.38";
    setup.m_plan.m_mcuData.SelectImage(BUILD);
    std::map<std::string, std::string> original;
    {
        // The unit refuses a block half way; the user gives up at the power-cycle question.
        Unit unit(dir, "unit", WithSettings({"--fault-ack-ng", "20"}));
        ASSERT_TRUE(unit.Open(115200));
        host.m_powerCycleAnswers = {false};
        EXPECT_EQ(MainLoadEnd::Summary, RunMainLoad(unit.port, host, setup, options));
        EXPECT_FALSE(setup.m_outcome.m_mainLoaded);
        ASSERT_FALSE(setup.m_outcome.m_snapshotPath.empty());
        unit.port.Close();
        unit.sim.Stop();
        original = SettingsOf(unit.state);
    }
    CUnitSettings::Values snapshot;
    SettingsFileProblem problem;
    ASSERT_TRUE(ReadSettingsFile(setup.m_outcome.m_snapshotPath, snapshot, problem)) << problem.Describe().english;
    const wxString setupJournalBefore = setup.m_outcome.m_snapshotPath;
    EXPECT_TRUE(setupJournalBefore.EndsWith(".open.txt")) << setupJournalBefore;
    {
        // The recovery through the boot ROM: the new firmware starts from the factory settings.
        Unit unit(dir, "unit", {"--start-recovery"});
        ASSERT_TRUE(unit.Open(9600));
        ASSERT_TRUE(SyncBootMode(unit.port, host)) << "detection's probe adjusts the boot ROM first";
        setup.Reset();
        setup.m_session.m_recoveryMode = true;
        const wxString openJournal = setupJournalBefore;
        EXPECT_EQ(MainLoadEnd::Summary, RunMainLoad(unit.port, host, setup, options));
        ASSERT_TRUE(setup.m_outcome.m_mainLoaded);
        // The failed load's journal is still open: the recovered unit, which starts from its
        // factory settings, gets it back by itself, and the journal closes.
        EXPECT_TRUE(setup.m_outcome.m_settingsOk) << setup.m_outcome.m_settingsResult.english;
        EXPECT_FALSE(wxFileExists(openJournal)) << openJournal;
        unit.port.Close();
        ASSERT_TRUE(unit.Open(115200));
        EXPECT_EQ(original.at("Zone2.Mute"), std::string(QueryUnit(unit.port, "Zone2.Mute", 500).utf8_str()))
            << "the user's value, not the factory one, after the recovery";

        // The same file, written back by hand, gives the same.
        const SettingsRestoreResult restore = RestoreSettings(unit.port, host, snapshot, false);
        EXPECT_EQ(615u, restore.sent);
        EXPECT_EQ(615u, restore.echoed);
        const auto settings = unit.Settings();
        for (const auto& setting : USER_SETTINGS)
            EXPECT_EQ(setting.second, settings.at(setting.first)) << setting.first;
        EXPECT_TRUE(settings == original);
    }
}
} // namespace
