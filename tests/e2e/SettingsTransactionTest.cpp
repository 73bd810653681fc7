// The settings of a unit across its main load, as one transaction, against a unit whose new
// firmware starts from its factory settings: read whole although the unit is slow or loses a line,
// nothing erased before the settings are whole and safe on disk, an open journal written back
// before anything else and never buried by a new read, a write-back that outlives a first Ctrl+C,
// and a recovered unit that takes its time to start still getting its settings.
#include "LogCapture.h"
#include "SimHarness.h"
#include "TempDir.h"
#include "TestLoadHost.h"

#include "loaders/BootMode.h"
#include "run/MainLoadRun.h"
#include "settings/SettingsJournal.h"
#include "run/RunDecisions.h"
#include "run/UnitRun.h"
#include "run/UpgradeSetup.h"
#include "serial/ComPort.h"
#include "TestTimings.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>
#include <wx/filename.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{
using simtest::Bytes;

const std::string FIRMWARE_DIR = std::string(K3XX_BINARY_DIR) + "/firmware";
const char* const BUILD = "K330_GX40B_DAB";
const char* const SERIAL = "K3X0012345";

// What the user set on the unit: one setting in each of the groups the faults touch.
const std::map<std::string, std::string> USER_SETTINGS = {
    {"Main.Bass", "5"},           {"Main.Volume", "-35"},   {"Preset1.Name", "Night"},
    {"Source2.Name", "Caf\xE9"}, {"Terminal.Source", "1"}, {"Zone2.Mute", "On"},
};

std::vector<std::string> SimArgs(const std::string& state, std::vector<std::string> extra, bool withSettings = true)
{
    std::vector<std::string> args = {"--firmware", FIRMWARE_DIR,  "--loader-idle-ms", "300",
                                     "--state",    state,         "--work-scale",     "0"};
    if (withSettings)
        for (const auto& setting : USER_SETTINGS)
            args.insert(args.end(), {"--setting", setting.first + "=" + setting.second});
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

struct Unit
{
    TempDir dir;
    std::string state = dir / "state";
    simtest::Sim sim;
    CTestPort port;
    CUpgradeSetup setup;
    TestLoadHost host;
    MainLoadOptions options;

    explicit Unit(std::vector<std::string> extra, bool withSettings = true)
        : sim(SimArgs(dir / "state", std::move(extra), withSettings))
    {
        host.m_realPauses = true;
        options.snapshotDirectory = wxString::FromUTF8(dir.Path().c_str());
        setup.m_session.m_detected.m_mainVersion = "v1.38";
        setup.m_session.m_serialNumber = SERIAL;
        setup.m_plan.m_mcuData.SelectImage(BUILD);
    }

    bool Open(int rate) { return port.Open(wxString::FromUTF8(sim.PortPath().c_str()), rate); }

    std::map<std::string, std::string> Settings()
    {
        port.Close();
        sim.Stop();
        return simtest::ParseSettingLines(simtest::StateSection(state, "settings"));
    }

    // The journal a run left open, as a crash in its write-back leaves it.
    std::string PlantOpenJournal(const std::map<std::string, std::string>& values)
    {
        const std::string path = dir / (std::string("settings-") + SERIAL + "-20270101-120000.open.txt");
        std::ofstream out(path, std::ios::binary);
        for (const auto& entry : values)
            out << entry.first << "=" << entry.second << "\n";
        return path;
    }
};

void ExpectUserSettings(const std::map<std::string, std::string>& settings)
{
    for (const auto& setting : USER_SETTINGS)
    {
        ASSERT_TRUE(settings.count(setting.first)) << setting.first;
        EXPECT_EQ(setting.second, settings.at(setting.first)) << setting.first;
    }
}

bool Contains(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            return true;
    return false;
}

TEST(SettingsTransaction, AUnitSlowOrLossyInItsAnswersStillGetsEverySettingBack)
{
    const std::vector<std::vector<std::string>> faults = {
        {"--group-pause", "Preset1:1300"}, // busy before one group's first answer
        {"--lose-line", "Main.Bass"},      // one line lost to noise
        {"--start-ms", "2300"},            // the new firmware takes its time to start
    };
    for (const auto& fault : faults)
    {
        SCOPED_TRACE(fault[0] + " " + fault[1]);
        Unit unit(fault);
        ASSERT_TRUE(unit.Open(115200));
        LogCapture log;
        EXPECT_EQ(MainLoadEnd::NextStep, RunMainLoad(unit.port, unit.host, unit.setup, unit.options)) << log.Text();
        EXPECT_EQ(ModuleResult::ProgramOk, unit.setup.m_outcome.m_results[MODULE_MAIN]) << log.Text();
        EXPECT_EQ("Restored (615 of 615 read, 615 of 615 echoed)", unit.setup.m_outcome.m_settingsResult.english) << log.Text();
        EXPECT_TRUE(unit.setup.m_outcome.m_settingsOk);
        EXPECT_EQ("", unit.setup.m_outcome.m_snapshotPath) << "the journal is closed";
        ExpectUserSettings(unit.Settings());
    }
}

// A name the user gave that ends in "?" would be taken for a query if it were sent back: the new
// firmware keeps its factory name, so the run must not say every setting came back, and the
// summary names the setting and the file that keeps it.
TEST(SettingsTransaction, AValueTheUnitWouldTakeForAQueryFailsTheSettingsAndIsNamed)
{
    Unit unit({"--setting", "Preset1.Name=Who?"});
    ASSERT_TRUE(unit.Open(115200));
    LogCapture log;
    EXPECT_EQ(MainLoadEnd::NextStep, RunMainLoad(unit.port, unit.host, unit.setup, unit.options)) << log.Text();
    EXPECT_EQ(ModuleResult::ProgramOk, unit.setup.m_outcome.m_results[MODULE_MAIN]) << log.Text();
    const wxString row = unit.setup.m_outcome.m_settingsResult.english;
    EXPECT_TRUE(row.StartsWith("Incomplete (614 of 614 echoed; 1 cannot be sent back, their values end in \"?\": "
                               "Preset1.Name; kept in settings-K3X0012345-"))
        << row;
    EXPECT_FALSE(unit.setup.m_outcome.m_settingsOk);
    unit.setup.m_plan.m_selected[MODULE_MAIN] = true;
    EXPECT_FALSE(RunSucceeded(unit.setup));
    // The file the row names holds the value.
    const std::string saved = unit.setup.m_outcome.m_snapshotSaved.utf8_str().data();
    ASSERT_FALSE(saved.empty());
    std::ifstream file(saved, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Preset1.Name=Who?\n"), std::string::npos);
    EXPECT_NE(row.Find(wxFileName(unit.setup.m_outcome.m_snapshotSaved).GetFullName()), wxNOT_FOUND) << row;
}

TEST(SettingsTransaction, NothingIsErasedBeforeTheSettingsAreWholeAndSafeOnDisk)
{
    {
        SCOPED_TRACE("a group that does not answer");
        Unit unit({"--group-pause", "iPod:20000"});
        ASSERT_TRUE(unit.Open(115200));
        LogCapture log;
        EXPECT_EQ(MainLoadEnd::Summary, RunMainLoad(unit.port, unit.host, unit.setup, unit.options));
        EXPECT_EQ(ModuleResult::LoadError, unit.setup.m_outcome.m_results[MODULE_MAIN]);
        EXPECT_TRUE(Contains(unit.host.Questions(), "incomplete settings ")) << log.Text();
        EXPECT_FALSE(log.Has("download boot loader OK")) << "no loader program, nothing erased\n" << log.Text();
        EXPECT_NE(std::string::npos, unit.setup.m_outcome.m_settingsResult.english.find("main firmware not loaded"))
            << unit.setup.m_outcome.m_settingsResult.english;
        EXPECT_FALSE(RunSucceeded(unit.setup));
    }
    {
        SCOPED_TRACE("the user's folder cannot hold the journal");
        Unit unit({});
        // A file where the folder should be: no one, root included, can write there. The folder
        // beside log.txt could, but a run started from elsewhere would not find the journal there.
        const std::string blocked = unit.dir / "blocked";
        std::ofstream(blocked) << "x";
        unit.options.userSnapshotDirectory = wxString::FromUTF8((blocked + "/user").c_str());
        ASSERT_TRUE(unit.Open(115200));
        LogCapture log;
        EXPECT_EQ(MainLoadEnd::Summary, RunMainLoad(unit.port, unit.host, unit.setup, unit.options));
        EXPECT_EQ(ModuleResult::LoadError, unit.setup.m_outcome.m_results[MODULE_MAIN]);
        EXPECT_FALSE(log.Has("download boot loader OK")) << log.Text();
        const std::string result(unit.setup.m_outcome.m_settingsResult.english.utf8_str());
        EXPECT_EQ(0u, result.find("Not saved (")) << result;
        EXPECT_NE(std::string::npos, result.find(blocked + "/user")) << "says where it tried: " << result;
        EXPECT_EQ("", unit.setup.m_outcome.m_snapshotPath) << "names no file that does not exist";
        ExpectUserSettings(unit.Settings());
    }
}

std::vector<std::string> OpenJournals(const std::string& folder)
{
    std::vector<std::string> open;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().string().find(".open.txt") != std::string::npos)
            open.push_back(entry.path().string());
    return open;
}

// The serial number is what a later run finds the journal by: a reply lost to noise is asked
// again, and a unit that never gives one is not erased.
TEST(SettingsTransaction, TheJournalIsTiedToTheUnitsSerialNumberOrNothingIsErased)
{
    for (const int losses : {2, 3})
    {
        SCOPED_TRACE(std::to_string(losses) + " serial replies lost");
        std::vector<std::string> args = {"--fault-no-upgrade-confirm"};
        for (int i = 0; i < losses; ++i)
            args.insert(args.end(), {"--lose-line", "Main.Serial"});
        Unit unit(args);
        unit.setup.m_session.m_serialNumber.clear(); // the detection's reply was lost already
        ASSERT_TRUE(unit.Open(115200));
        LogCapture log;
        EXPECT_EQ(MainLoadEnd::Summary, RunMainLoad(unit.port, unit.host, unit.setup, unit.options));
        if (losses == 2)
        {
            EXPECT_TRUE(log.Text().find("user settings journal opened: " + (unit.dir / "settings-K3X0012345-")) !=
                        std::string::npos)
                << log.Text();
            continue;
        }
        EXPECT_FALSE(log.Has("download boot loader OK")) << log.Text();
        EXPECT_NE(std::string::npos, unit.setup.m_outcome.m_settingsResult.english.find("did not give its serial number"))
            << unit.setup.m_outcome.m_settingsResult.english;
    }
}

// A load that never erased anything (the unit would not enter its upgrade mode) and ends there: the
// unit still runs its old firmware with its settings, and the journal closes, so that a later run
// does not write these values over what the user sets meanwhile.
TEST(SettingsTransaction, ALoadThatErasedNothingClosesItsJournal)
{
    Unit unit({"--fault-no-upgrade-confirm", "--main-version", "v1.20"});
    unit.setup.m_session.m_detected.m_mainVersion = "v1.20";
    ASSERT_TRUE(unit.Open(115200));
    LogCapture log;
    EXPECT_EQ(MainLoadEnd::Summary, RunMainLoad(unit.port, unit.host, unit.setup, unit.options));
    EXPECT_EQ(ModuleResult::LoadError, unit.setup.m_outcome.m_results[MODULE_MAIN]);
    EXPECT_TRUE(log.Has("no image byte went out: nothing was erased and the unit's settings are in it"))
        << log.Text();
    EXPECT_TRUE(OpenJournals(unit.dir.Path()).empty());
    EXPECT_EQ("", unit.setup.m_outcome.m_snapshotPath);
    ExpectUserSettings(unit.Settings());
}

// Two units with one serial number, both cut off in their write-back: no file tells which journal
// is whose, so neither goes back by itself and nothing is erased.
TEST(SettingsTransaction, TwoOpenJournalsOfOneSerialNumberGoBackByNoOnesGuess)
{
    Unit unit({"--serial", SERIAL}, false);
    const std::string first = unit.PlantOpenJournal({{"Main.Volume", "-11"}});
    const std::string second = unit.dir / (std::string("settings-") + SERIAL + "-20270101-120000-2.open.txt");
    std::ofstream(second) << "Main.Volume=-22\n";
    ASSERT_TRUE(unit.Open(115200));
    LogCapture log;
    EXPECT_EQ(MainLoadEnd::Summary, RunMainLoad(unit.port, unit.host, unit.setup, unit.options));
    EXPECT_EQ(ModuleResult::LoadError, unit.setup.m_outcome.m_results[MODULE_MAIN]);
    EXPECT_FALSE(log.Has("download boot loader OK")) << log.Text();
    EXPECT_NE(std::string::npos, unit.setup.m_outcome.m_settingsResult.english.find("several open journals"))
        << unit.setup.m_outcome.m_settingsResult.english;
    EXPECT_EQ(2u, OpenJournals(unit.dir.Path()).size());
    EXPECT_EQ("-20", unit.Settings().at("Main.Volume")) << "neither journal went in";
}

TEST(SettingsTransaction, AnOpenJournalGoesBackBeforeAnythingElseAndANewReadNeverBuriesIt)
{
    {
        SCOPED_TRACE("the next detection writes it back");
        // The unit on its factory settings since a load whose write-back never finished.
        Unit unit({"--serial", SERIAL}, false);
        const std::string journal = unit.PlantOpenJournal(USER_SETTINGS);
        CUpgradeSetup setup;
        setup.m_session.m_portName = wxString::FromUTF8(unit.sim.PortPath().c_str());
        setup.m_options.m_unitTimings = UnitTimingsForTests();
        CUnitRun run(setup, unit.options);
        CRunHost host;
        LogCapture log;
        run.Detect(host);
        EXPECT_TRUE(setup.m_outcome.m_settingsOk) << setup.m_outcome.m_settingsResult.english << "\n" << log.Text();
        EXPECT_FALSE(std::filesystem::exists(journal)) << "closed";
        EXPECT_TRUE(std::filesystem::exists(journal.substr(0, journal.size() - 9) + ".txt"));
        setup.m_session.m_port.reset();
        ExpectUserSettings(unit.Settings());
    }
    {
        SCOPED_TRACE("the fast mode, whose main load would wipe them again, leaves it open and fails");
        Unit unit({"--serial", SERIAL}, false);
        const std::string journal = unit.PlantOpenJournal(USER_SETTINGS);
        CUpgradeSetup setup;
        setup.m_options.m_fast = true;
        setup.m_session.m_portName = wxString::FromUTF8(unit.sim.PortPath().c_str());
        setup.m_options.m_unitTimings = UnitTimingsForTests();
        CUnitRun run(setup, unit.options);
        CRunHost host;
        LogCapture log;
        run.Detect(host);
        EXPECT_TRUE(std::filesystem::exists(journal)) << log.Text();
        EXPECT_EQ(wxString::FromUTF8(journal.c_str()), setup.m_outcome.m_snapshotPath);
        EXPECT_FALSE(RunSucceeded(setup));
        setup.m_session.m_port.reset();
    }
    {
        SCOPED_TRACE("a main load takes it instead of reading the unit");
        Unit unit({"--serial", SERIAL}, false);
        const std::string journal = unit.PlantOpenJournal(USER_SETTINGS);
        ASSERT_TRUE(unit.Open(115200));
        LogCapture log;
        EXPECT_EQ(MainLoadEnd::NextStep, RunMainLoad(unit.port, unit.host, unit.setup, unit.options)) << log.Text();
        EXPECT_FALSE(log.Has("retrieve current user settings")) << log.Text();
        EXPECT_TRUE(unit.setup.m_outcome.m_settingsOk) << unit.setup.m_outcome.m_settingsResult.english;
        EXPECT_FALSE(std::filesystem::exists(journal));
        ExpectUserSettings(unit.Settings());
    }
}

TEST(SettingsTransaction, ACancelDuringTheWriteBackLetsItFinishAndASecondStopsIt)
{
    for (const bool second : {false, true})
    {
        SCOPED_TRACE(second ? "cancelled twice" : "cancelled once");
        Unit unit({"--echo-pause-ms", "2"});
        unit.host.m_writeBackOutlivesCancel = true;
        ASSERT_TRUE(unit.Open(115200));
        LogCapture log;
        std::thread user([&] {
            const auto writingBack = [&] {
                const std::vector<wxString> messages = unit.host.Messages();
                return std::find(messages.begin(), messages.end(), "Restoring user settings...") != messages.end();
            };
            while (!writingBack())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            unit.host.Cancel();
            if (second)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                unit.host.StopWriteBack();
            }
        });
        RunMainLoad(unit.port, unit.host, unit.setup, unit.options);
        user.join();
        EXPECT_EQ(ModuleResult::ProgramOk, unit.setup.m_outcome.m_results[MODULE_MAIN]);
        if (!second)
        {
            EXPECT_TRUE(unit.setup.m_outcome.m_settingsOk) << unit.setup.m_outcome.m_settingsResult.english << "\n" << log.Text();
            ExpectUserSettings(unit.Settings());
            continue;
        }
        EXPECT_FALSE(unit.setup.m_outcome.m_settingsOk);
        const std::string journal(unit.setup.m_outcome.m_snapshotPath.utf8_str());
        EXPECT_NE(std::string::npos, journal.find(".open.txt")) << journal;
        EXPECT_TRUE(std::filesystem::exists(journal)) << "the journal stays open";
        EXPECT_NE(std::string::npos, unit.setup.m_outcome.m_settingsResult.english.find("kept in"))
            << unit.setup.m_outcome.m_settingsResult.english;
    }
}

TEST(SettingsTransaction, AUnitThatStartedItsNewFirmwareWhileThePortWasAwayGetsItsWriteBack)
{
    // The adapter comes out the moment the last block lands: the unit takes the image, sends its
    // checksum into the void and restarts on its new firmware, slowly, from its factory settings.
    TempDir linkDir;
    const std::string link = linkDir / "ttyLINK";
    Unit unit({"--link", link, "--unplug-after-main-block", "192", "--plug-back-ms", "800", "--start-ms", "1500"});
    ASSERT_TRUE(unit.port.Open(wxString::FromUTF8(link.c_str()), 115200));
    unit.host.m_awaitPortAnswers = {true, true};
    LogCapture log;
    EXPECT_EQ(MainLoadEnd::NextStep, RunMainLoad(unit.port, unit.host, unit.setup, unit.options)) << log.Text();
    EXPECT_EQ(ModuleResult::ProgramOk, unit.setup.m_outcome.m_results[MODULE_MAIN]) << log.Text();
    EXPECT_FALSE(Contains(unit.host.Questions(), "power cycle")) << log.Text();
    EXPECT_TRUE(log.Has("the unit runs the new main firmware " + std::string(unit.setup.m_plan.m_mcuData.GetVersion().utf8_str())))
        << log.Text();
    EXPECT_TRUE(unit.setup.m_outcome.m_settingsOk) << unit.setup.m_outcome.m_settingsResult.english << "\n" << log.Text();
    ExpectUserSettings(unit.Settings());
}

TEST(SettingsTransaction, ARecoveredUnitSlowToStartGetsItsOpenJournal)
{
    Unit unit({"--start-recovery", "--start-ms", "2300", "--serial", SERIAL}, false);
    const std::string journal = unit.PlantOpenJournal(USER_SETTINGS);
    ASSERT_TRUE(unit.Open(9600));
    ASSERT_TRUE(SyncBootMode(unit.port, unit.host)) << "detection's probe adjusts the boot ROM first";
    unit.setup.Reset();
    unit.setup.m_session.m_recoveryMode = true;
    LogCapture log;
    EXPECT_EQ(MainLoadEnd::Summary, RunMainLoad(unit.port, unit.host, unit.setup, unit.options));
    ASSERT_TRUE(unit.setup.m_outcome.m_mainLoaded) << log.Text();
    EXPECT_TRUE(unit.setup.m_outcome.m_settingsOk) << unit.setup.m_outcome.m_settingsResult.english << "\n" << log.Text();
    EXPECT_TRUE(Contains(unit.host.Questions(), "finish journal 6"));
    EXPECT_FALSE(std::filesystem::exists(journal));
    ExpectUserSettings(unit.Settings());
}
} // namespace

namespace
{
// A closed snapshot of the unit's, as an earlier load left it.
std::string PlantSnapshot(const TempDir& dir, const std::map<std::string, std::string>& values)
{
    const std::string path = dir / (std::string("settings-") + SERIAL + "-20270101-120000.txt");
    std::ofstream out(path, std::ios::binary);
    for (const auto& entry : values)
        out << entry.first << "=" << entry.second << "\n";
    return path;
}

// A front end whose user takes the snapshot offered.
class AgreeingHost : public CRunHost
{
public:
    bool AskRestoreSettings(const wxString&, const wxString&) override { return true; }
};
} // namespace

// A recovery whose settings folder cannot hold a journal (a read-only or full disk; here a file
// stands where the folder should be, which stops root too): the main firmware goes in, the
// snapshot is not written back without its journal and stays named, the settings row says so
// without claiming the main firmware was not loaded, and the recovery's mark is kept beside
// log.txt, so that a later run offers the snapshot again.
TEST(SettingsTransaction, ARecoveryWhoseFolderCannotHoldAJournalKeepsItsMarkAndNamesTheSnapshot)
{
    Unit unit({"--start-recovery", "--serial", SERIAL}, false);
    PlantSnapshot(unit.dir, USER_SETTINGS);
    std::ofstream(unit.dir / "blocked") << "x";
    unit.options.userSnapshotDirectory = wxString::FromUTF8((unit.dir / "blocked/settings").c_str());
    ASSERT_TRUE(unit.Open(9600));
    ASSERT_TRUE(SyncBootMode(unit.port, unit.host));
    unit.setup.Reset();
    unit.setup.m_session.m_recoveryMode = true;
    const wxString port = wxString::FromUTF8(unit.sim.PortPath().c_str());
    unit.setup.m_session.m_portName = port;
    unit.host.m_restoreSnapshot = true;
    LogCapture log;
    EXPECT_EQ(MainLoadEnd::Summary, RunMainLoad(unit.port, unit.host, unit.setup, unit.options));
    ASSERT_TRUE(unit.setup.m_outcome.m_mainLoaded) << log.Text();
    const wxString row = unit.setup.m_outcome.m_settingsResult.english;
    EXPECT_TRUE(row.StartsWith("Not restored (")) << row;
    EXPECT_TRUE(row.EndsWith(std::string("): kept in settings-") + SERIAL + "-20270101-120000.txt")) << row;
    EXPECT_FALSE(row.Contains("main firmware not loaded")) << row;
    EXPECT_FALSE(unit.setup.m_outcome.m_settingsOk);
    EXPECT_TRUE(RecoveryOfPortMarked(unit.options, port)) << log.Text();
    EXPECT_TRUE(RecoveryMarked(unit.options.snapshotDirectory, port)) << "beside log.txt";
}

// A recovery with no folder for its mark at all would leave a unit cut off in it on factory
// settings with nothing to tell the next run: it does not begin, as a main load without its journal.
TEST(SettingsTransaction, ARecoveryWithNoFolderForItsMarkDoesNotBegin)
{
    Unit unit({"--start-recovery", "--serial", SERIAL}, false);
    std::ofstream(unit.dir / "blocked") << "x";
    unit.options.userSnapshotDirectory = wxString::FromUTF8((unit.dir / "blocked/settings").c_str());
    unit.options.snapshotDirectory = wxString::FromUTF8((unit.dir / "blocked/here").c_str());
    ASSERT_TRUE(unit.Open(9600));
    ASSERT_TRUE(SyncBootMode(unit.port, unit.host));
    unit.setup.Reset();
    unit.setup.m_session.m_recoveryMode = true;
    unit.setup.m_session.m_portName = wxString::FromUTF8(unit.sim.PortPath().c_str());
    LogCapture log;
    EXPECT_EQ(MainLoadEnd::Summary, RunMainLoad(unit.port, unit.host, unit.setup, unit.options));
    EXPECT_FALSE(unit.setup.m_outcome.m_mainLoaded) << log.Text();
    EXPECT_FALSE(unit.setup.m_outcome.m_mainImageBegun) << log.Text();
    EXPECT_NE(ModuleResult::ProgramOk, unit.setup.m_outcome.m_results[MODULE_MAIN]);
    EXPECT_TRUE(unit.setup.m_outcome.m_settingsResult.english.StartsWith("Not saved (no folder can hold the recovery's mark: "))
        << unit.setup.m_outcome.m_settingsResult.english;
    unit.setup.m_plan.m_selected[MODULE_MAIN] = true;
    EXPECT_FALSE(RunSucceeded(unit.setup));
}

// A recovery on the port was cut off before the unit said who it is (its mark is on disk): the
// next detection writes the unit's newest snapshot back only to a unit that runs on its factory
// settings, as the recovered unit's new firmware does; a unit with settings of its own keeps
// them; the fast mode, whose load would wipe them again, writes nothing back, keeps the mark and
// fails.
TEST(SettingsTransaction, ACutOffRecoverysMarkBringsTheSnapshotBackOnlyToAUnitOnItsFactorySettings)
{
    const std::map<std::string, std::string> snapshot = {{"Main.Bass", "7"}, {"Zone2.Mute", "On"}};
    const struct
    {
        const char* what;
        bool unitHasOwnSettings;
        bool fast;
        bool restored;
        bool markStays;
        bool succeeded;
    } cases[] = {
        {"the recovered unit on its factory settings", false, false, true, false, true},
        {"a unit with settings of its own", true, false, false, false, true},
        {"the fast mode", false, true, false, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Unit unit({"--serial", SERIAL}, c.unitHasOwnSettings);
        PlantSnapshot(unit.dir, snapshot);
        const wxString port = wxString::FromUTF8(unit.sim.PortPath().c_str());
        const wxString marks = RecoveryMarkFolder(unit.options);
        MarkRecovery(marks, port);
        ASSERT_TRUE(RecoveryMarked(marks, port));
        CUpgradeSetup setup;
        setup.m_options.m_fast = c.fast;
        setup.m_session.m_portName = port;
        setup.m_options.m_unitTimings = UnitTimingsForTests();
        CUnitRun run(setup, unit.options);
        AgreeingHost host;
        LogCapture log;
        run.Detect(host);
        EXPECT_EQ(c.markStays, RecoveryMarked(marks, port)) << log.Text();
        EXPECT_EQ(c.succeeded, RunSucceeded(setup)) << setup.m_outcome.m_settingsResult.english << "\n" << log.Text();
        setup.m_session.m_port.reset();
        const auto settings = unit.Settings();
        if (c.restored)
        {
            EXPECT_EQ("7", settings.at("Main.Bass")) << log.Text();
        }
        else if (c.unitHasOwnSettings)
        {
            ExpectUserSettings(settings);
        }
        else
        {
            EXPECT_EQ("0", settings.at("Main.Bass")) << "nothing written back\n" << log.Text();
        }
    }
}

// Two open journals of the detected unit's serial number: detection writes neither back, and its
// row says so rather than promising that the next load writes them back.
TEST(SettingsTransaction, DetectionTellsTwoOpenJournalsAsLeftWhereTheyAre)
{
    Unit unit({"--serial", SERIAL}, false);
    const std::string first = unit.PlantOpenJournal({{"Main.Volume", "-11"}});
    std::ofstream(unit.dir / (std::string("settings-") + SERIAL + "-20270101-120000-2.open.txt")) << "Main.Volume=-22\n";
    CUpgradeSetup setup;
    setup.m_session.m_portName = wxString::FromUTF8(unit.sim.PortPath().c_str());
    setup.m_options.m_unitTimings = UnitTimingsForTests();
    CUnitRun run(setup, unit.options);
    AgreeingHost host;
    LogCapture log;
    run.Detect(host);
    const std::string row = setup.m_outcome.m_settingsResult.english.utf8_str().data();
    EXPECT_EQ(0u, row.find("Not restored (several open journals of this unit, the newest settings-")) << row;
    EXPECT_EQ(std::string::npos, row.find("the next load")) << row;
    EXPECT_FALSE(RunSucceeded(setup));
    setup.m_session.m_port.reset();
    EXPECT_EQ("-20", unit.Settings().at("Main.Volume")) << "neither journal went in";
}
