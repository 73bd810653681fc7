// The two promises as properties over generated units (tests/support/SettingsCases.h): after a main
// load (the PC's serial adapter now and then pulled on the way), every setting the unit held before
// it is in the unit, or in the snapshot that the summary names, with the run no success; and the run is a success only when the main firmware went in
// and every setting came back. Also: any table a unit can hold, backed up to a settings file and
// restored into a factory-fresh unit, comes back byte for byte. Each case prints the seed that
// plays it again.
#include "LogCapture.h"
#include "SimHarness.h"
#include "SettingsCases.h"
#include "ModuleResultPrinting.h"

#include "run/MainLoadRun.h"
#include "loaders/ModuleResults.h"
#include "serial/ComPort.h"
#include "settings/SettingsFile.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

#include "TestLoadHost.h"
#include "TestTimings.h"

#include <gtest/gtest.h>

#include <wx/log.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{
using namespace settingscases;

const std::string FIRMWARE_DIR = std::string(K3XX_BINARY_DIR) + "/firmware";
const char* const BUILD = "K330_GX40B_DAB";

// One generated unit on a simulator of its own, its settings from the case's table.
struct GeneratedUnit
{
    TempDir dir;
    std::string state;
    std::unique_ptr<simtest::Sim> sim;

    GeneratedUnit(const UnitTable& table, const UnitManner& manner, std::vector<std::string> extra)
        : state(dir / "state")
    {
        const std::string settingsFile = dir / "unit-settings.txt";
        std::ofstream(settingsFile, std::ios::binary) << SettingsFileText(table);
        std::vector<std::string> args = {"--firmware", FIRMWARE_DIR, "--state", state, "--settings-file", settingsFile,
                                         "--loader-idle-ms", "300", "--work-scale", "0"};
        const std::vector<std::string> mannerArgs = manner.SimArgs();
        args.insert(args.end(), mannerArgs.begin(), mannerArgs.end());
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<simtest::Sim>(args);
    }
    std::string Port() const { return sim->PortPath(); }
    // How the simulator ended and whether its state file is there, for a failure's message.
    std::string Note() const
    {
        return "simulator exit code " + std::to_string(sim->ExitCode()) + ", state file " +
               (std::filesystem::exists(state) ? "present" : "absent");
    }
    // The 615 keys as the unit holds them now (the simulator ends and saves its memories).
    std::map<std::string, std::string> Settings()
    {
        sim->Stop();
        std::map<std::string, std::string> known;
        const auto all = simtest::ParseSettingLines(simtest::StateSection(state, "settings"));
        for (const auto& entry : SettingsDefaults())
        {
            const auto found = all.find(entry.first);
            if (found != all.end())
                known[entry.first] = found->second;
        }
        return known;
    }
};

std::map<std::string, std::string> ReadSnapshot(const wxString& path)
{
    CUnitSettings::Values values;
    SettingsFileProblem problem;
    if (!ReadSettingsFile(path, values, problem))
        ADD_FAILURE() << "the snapshot the loader wrote cannot be read: " << problem.Describe().english;
    return std::map<std::string, std::string>(values.begin(), values.end());
}

// Now and then the PC's serial adapter is pulled at a random point of a main load with the settings
// kept: in the settings read, the loader program, the image or the settings written back (the unit
// receives about 215,000 bytes in all). Half of those times it is plugged back soon and the user
// waits for it, switching the unit off and on when asked; otherwise nobody waits.
struct AdapterPull
{
    bool pulled = false;
    long long atByte = 0;
    bool pluggedBack = false;
};

AdapterPull RandomAdapterPull(std::mt19937_64& random)
{
    AdapterPull pull;
    pull.pulled = std::bernoulli_distribution(0.3)(random);
    pull.atByte = std::uniform_int_distribution<long long>(0, 215000)(random);
    pull.pluggedBack = std::bernoulli_distribution(0.5)(random);
    return pull;
}

// A main load of a generated unit through the normal path, settings kept; now and then the unit
// echoes no setting back, and now and then the adapter is pulled (AdapterPull).
TEST(SettingsProperty, AfterAMainLoadEverySettingIsInTheUnitOrInTheNamedSnapshot)
{
    const uint64_t firstSeed = FirstSeed(27001);
    const int cases = CaseCount(12);
    int allBack = 0;
    int loaded = 0;
    for (int i = 0; i < cases; ++i)
    {
        const uint64_t seed = firstSeed + static_cast<uint64_t>(i);
        SCOPED_TRACE("seed " + std::to_string(seed) + " (K3XX_PROPERTY_SEED=" + std::to_string(seed) +
                     " K3XX_PROPERTY_CASES=1 plays it again)");
        std::mt19937_64 random(seed);
        const UnitTable table = RandomTable(random);
        const UnitManner manner = RandomManner(random);
        const bool noEcho = std::bernoulli_distribution(0.1)(random);
        const AdapterPull pull = RandomAdapterPull(random);
        TempDir linkDir;
        const std::string link = linkDir / "ttyLINK";
        std::vector<std::string> faults;
        if (noEcho)
            faults.push_back("--fault-no-settings-echo");
        if (pull.pulled)
        {
            faults.insert(faults.end(), {"--link", link, "--unplug-at-byte", std::to_string(pull.atByte)});
            if (pull.pluggedBack)
                faults.insert(faults.end(), {"--plug-back-ms", "300"});
            std::printf("seed %llu: the adapter is pulled at byte %lld%s\n", static_cast<unsigned long long>(seed),
                        pull.atByte, pull.pluggedBack ? " and plugged back" : "");
        }
        if (manner.echoPauseMs > 0)
            std::printf("seed %llu: the unit echoes every %d-th setting %d ms late\n",
                        static_cast<unsigned long long>(seed), manner.echoPauseEvery, manner.echoPauseMs);
        GeneratedUnit unit(table, manner, faults);
        ASSERT_FALSE(unit.Port().empty());

        LogCapture log; // shown when the case fails
        CTestPort port;
        ASSERT_TRUE(port.Open(wxString::FromUTF8((pull.pulled ? link : unit.Port()).c_str()), 115200));
        CUpgradeSetup setup;
        setup.m_session.m_detected.m_mainVersion = "v1.38";
        setup.m_plan.m_selected[MODULE_MAIN] = true;
        ASSERT_TRUE(setup.m_plan.m_mcuData.SelectImage(BUILD));
        if (noEcho)
            port.SetTimings(WithWait(port.Timings(), &UnitTimings::settingsEcho, 2));
        TestLoadHost host;
        host.m_realPauses = true;
        if (pull.pulled && pull.pluggedBack)
        {
            host.m_awaitPortAnswers = {true, true, true};
            host.m_powerCycleAnswers = {true, true};
            // A load cut off in its image leaves the unit to its boot ROM once it is switched off and on.
            host.m_onPowerCycleQuestion = [&unit] {
                unit.sim->Signal(SIGUSR2);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            };
        }
        MainLoadOptions options;
        options.snapshotDirectory = wxString::FromUTF8(unit.dir.Path().c_str());
        RunMainLoad(port, host, setup, options);
        const wxString snapshot = PendingSnapshot(setup);
        port.Close();

        const auto now = unit.Settings();
        const std::vector<std::string> lost = Differences(table.values, now);
        if (lost.empty())
        {
            ++allBack;
        }
        else
        {
            // The summary names the snapshot, which holds every setting the unit lost, and the run
            // is no success.
            EXPECT_FALSE(RunSucceeded(setup)) << lost.front();
            if (snapshot.empty())
            {
                ADD_FAILURE() << lost.size() << " settings lost, no snapshot named: " << lost.front() << "\n"
                              << unit.Note() << "\n" << log.Text();
                continue;
            }
            const auto kept = ReadSnapshot(snapshot);
            std::map<std::string, std::string> lostHeld;
            for (const auto& entry : table.values)
                if (now.count(entry.first) == 0 || now.at(entry.first) != entry.second)
                    lostHeld.insert(entry);
            const std::vector<std::string> notKept = Differences(lostHeld, kept);
            EXPECT_TRUE(notKept.empty()) << notKept.size() << " settings in neither place: " << notKept.front() << "\n"
                                         << log.Text();
            EXPECT_FALSE(setup.m_outcome.m_settingsResult.empty()) << "the summary's User settings row says what came back";
        }
        // Success means success.
        if (RunSucceeded(setup))
        {
            EXPECT_EQ(ModuleResult::ProgramOk, setup.m_outcome.m_results[MODULE_MAIN]);
            EXPECT_TRUE(lost.empty()) << lost.size() << " settings lost in a run called a success: " << lost.front();
            EXPECT_TRUE(snapshot.empty());
        }
        // A load may fail (an overloaded machine); the promises above hold all the same.
        if (setup.m_outcome.m_results[MODULE_MAIN] == ModuleResult::ProgramOk)
            ++loaded;
    }
    std::printf("%d cases, %d with every setting back in the unit, %d loaded\n", cases, allBack, loaded);
    EXPECT_GT(loaded, 0) << "no generated unit took its main firmware";
}

// Any table a unit can hold, backed up to a file and restored into a factory-fresh unit.
TEST(SettingsProperty, ABackupRestoredIntoAFreshUnitGivesEverySettingBackByteForByte)
{
    const uint64_t firstSeed = FirstSeed(27501);
    const int cases = CaseCount(12);
    for (int i = 0; i < cases; ++i)
    {
        const uint64_t seed = firstSeed + static_cast<uint64_t>(i);
        SCOPED_TRACE("seed " + std::to_string(seed) + " (K3XX_PROPERTY_SEED=" + std::to_string(seed) +
                     " K3XX_PROPERTY_CASES=1 plays it again)");
        std::mt19937_64 random(seed);
        const UnitTable table = RandomTable(random);
        const UnitManner manner = RandomManner(random);
        LogCapture log; // shown when the case fails
        TempDir work;
        const wxString file = wxString::FromUTF8((work / "backup.txt").c_str());
        size_t reported = 0;
        {
            GeneratedUnit unit(table, manner, {});
            CTestPort port;
            ASSERT_TRUE(port.Open(wxString::FromUTF8(unit.Port().c_str()), 115200));
            TestLoadHost host;
            CUnitSettings settings;
            const SettingsBackupResult backup = BackupSettings(port, host, settings, "v1.38", false, file);
            EXPECT_TRUE(backup.written) << log.Text();
            EXPECT_EQ(table.values.size(), backup.reported) << log.Text();
            EXPECT_FALSE(backup.cut);
            reported = backup.reported;
        }
        // A unit straight from the factory: every value its default; now and then busy before it
        // echoes a setting, past the loader's wait.
        UnitTable fresh;
        for (const auto& entry : SettingsDefaults())
            fresh.values[entry.first] = entry.second;
        UnitManner freshManner;
        freshManner.echoPauseMs = manner.echoPauseMs;
        freshManner.echoPauseEvery = manner.echoPauseEvery;
        if (manner.echoPauseMs > 0)
            std::printf("seed %llu: the fresh unit echoes every %d-th setting %d ms late\n",
                        static_cast<unsigned long long>(seed), manner.echoPauseEvery, manner.echoPauseMs);
        GeneratedUnit unit(fresh, freshManner, {});
        CUnitSettings::Values values;
        SettingsFileProblem problem;
        if (!ReadSettingsFile(file, values, problem))
        {
            ADD_FAILURE() << problem.Describe().english;
            continue;
        }
        CTestPort port;
        ASSERT_TRUE(port.Open(wxString::FromUTF8(unit.Port().c_str()), 115200));
        TestLoadHost host;
        const SettingsRestoreResult restore = RestoreSettings(port, host, values, false);
        port.Close();
        // What the unit reported, and only that: a key it sent without a value keeps the fresh
        // unit's own value, not one passed off as the first unit's.
        EXPECT_EQ(reported, restore.sent);
        // Every echo counts, also one that came after its wait: the restore is no failure.
        EXPECT_EQ(restore.sent, restore.echoed) << "echo pause " << manner.echoPauseMs << " ms every "
                                                << manner.echoPauseEvery << "\n" << log.Text();
        const std::vector<std::string> lost = Differences(table.values, unit.Settings());
        EXPECT_TRUE(lost.empty()) << lost.size() << " settings differ: " << lost.front() << "\n" << unit.Note();
    }
    std::printf("%d backup cases\n", cases);
}
} // namespace
