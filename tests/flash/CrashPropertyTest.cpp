// The PC dies in the middle of a main load (k3xx-flash killed at a generated moment, during the
// settings retrieval or the image), the unit is switched off and on, and a new run loads it from
// another folder. Over generated units (tests/support/SettingsCases.h): every setting the unit
// held before the first run is in the unit afterwards, or in the snapshot the second run names
// with the run failed; and the second run ends with exit status 0 only when the main firmware
// went in and every setting came back. Each case prints the seed that plays it again.
#include "CarriedImages.h"
#include "SimHarness.h"
#include "SettingsCases.h"
#include "FlashProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

namespace
{
using flashtest::FlashProcess;
using namespace settingscases;

const std::string FIRMWARE_DIR = std::string(K3XX_BINARY_DIR) + "/firmware";
// Programming time of a main block: the image takes 192 of them.
const int MAIN_BLOCK_MS = 15;

// The settings the summary line says are kept in a snapshot: its path, or empty.
std::string KeptSnapshot(const std::string& error)
{
    const std::string marker = "; user settings kept in ";
    const size_t at = error.find(marker);
    if (at == std::string::npos)
        return "";
    const size_t start = at + marker.size();
    const size_t end = error.find(": FAILED", start);
    return end == std::string::npos ? "" : error.substr(start, end - start);
}

std::map<std::string, std::string> ReadKeyValueFile(const std::string& path)
{
    return simtest::ParseSettingLines(simtest::ReadFileBytes(path));
}

TEST(CrashProperty, AfterTheLoaderDiedANewRunBringsEverySettingBackOrSaysWhereItIs)
{
    const uint64_t firstSeed = FirstSeed(27901);
    const int cases = CaseCount(3);
    TempDir work;
    const std::string records = MainImageRecords(work);
    ASSERT_FALSE(records.empty());
    int recovered = 0;
    for (int i = 0; i < cases; ++i)
    {
        const uint64_t seed = firstSeed + static_cast<uint64_t>(i);
        SCOPED_TRACE("seed " + std::to_string(seed) + " (K3XX_PROPERTY_SEED=" + std::to_string(seed) +
                     " K3XX_PROPERTY_CASES=1 plays it again)");
        std::mt19937_64 random(seed);
        const UnitTable table = RandomTable(random);
        const UnitManner manner = RandomManner(random);
        // When the PC dies: during the retrieval (ms after the start), or in the image (ms after the
        // snapshot is on disk, short of the image's end).
        const bool inRetrieval = std::bernoulli_distribution(0.25)(random);
        const int killAfterMs = inRetrieval ? std::uniform_int_distribution<int>(300, 2500)(random)
                                            : std::uniform_int_distribution<int>(0, 192 * MAIN_BLOCK_MS * 2 / 3)(random);

        TempDir unitDir;
        const std::string state = unitDir / "state";
        const std::string settingsFile = unitDir / "unit-settings.txt";
        std::ofstream(settingsFile, std::ios::binary) << SettingsFileText(table);
        std::vector<std::string> args = {"--firmware", FIRMWARE_DIR, "--state", state, "--settings-file",
                                         settingsFile, "--serial", "K3X" + std::to_string(seed), "--loader-idle-ms",
                                         "300", "--work-scale", "0", "--main-block-ms", std::to_string(MAIN_BLOCK_MS)};
        const std::vector<std::string> mannerArgs = manner.SimArgs();
        args.insert(args.end(), mannerArgs.begin(), mannerArgs.end());
        simtest::Sim sim(args);
        ASSERT_FALSE(sim.PortPath().empty());

        TempDir runs;
        const std::string user = runs / "user";
        const auto sameUser = [&user] { setenv("XDG_DATA_HOME", user.c_str(), 1); };
        const std::string store = user + "/k3xx-loader/settings";
        for (const char* folder : {"a", "b"})
            ASSERT_EQ(0, mkdir((runs / folder).c_str(), 0755));
        {
            FlashProcess first({"load", "--mcu", records, "--port", sim.PortPath()}, runs / "a", false, sameUser);
            if (!inRetrieval)
            {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (std::chrono::steady_clock::now() < deadline &&
                       (!std::filesystem::exists(store) || std::filesystem::is_empty(store)))
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (!std::filesystem::exists(store) || std::filesystem::is_empty(store))
                {
                    ADD_FAILURE() << "no snapshot before the image\n" << first.Error();
                    continue;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
            first.Signal(SIGKILL);
            first.Finish();
        }
        // Switched off and on: into the boot ROM when the main flash is incomplete.
        sim.Signal(SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        FlashProcess second({"load", "--mcu", records, "--port", sim.PortPath()}, runs / "b", false, sameUser);
        const int status = second.Finish();
        const std::string error = second.Error();
        if (error.find("found a unit in recovery mode") != std::string::npos)
            ++recovered;
        sim.Stop();
        std::map<std::string, std::string> now;
        const auto all = simtest::ParseSettingLines(simtest::StateSection(state, "settings"));
        for (const auto& entry : table.values)
            if (all.count(entry.first) != 0)
                now[entry.first] = all.at(entry.first);

        const std::vector<std::string> lost = Differences(table.values, now);
        if (status == 0)
        {
            EXPECT_NE(error.find("main Program OK"), std::string::npos) << error;
            EXPECT_TRUE(lost.empty()) << lost.size() << " settings lost in a run that exited 0: " << lost.front()
                                      << "\n" << error;
        }
        if (!lost.empty())
        {
            EXPECT_NE(status, 0) << error;
            const std::string snapshot = KeptSnapshot(error);
            if (snapshot.empty())
            {
                ADD_FAILURE() << lost.size() << " settings lost and no snapshot named: " << lost.front() << "\n"
                              << error;
                continue;
            }
            std::map<std::string, std::string> lostHeld;
            for (const auto& entry : table.values)
                if (now.count(entry.first) == 0 || now.at(entry.first) != entry.second)
                    lostHeld.insert(entry);
            const std::vector<std::string> notKept = Differences(lostHeld, ReadKeyValueFile(snapshot));
            EXPECT_TRUE(notKept.empty()) << notKept.size() << " settings in neither place: " << notKept.front();
        }
    }
    std::printf("%d crash cases, %d of them recovered through the boot ROM\n", cases, recovered);
}
} // namespace
