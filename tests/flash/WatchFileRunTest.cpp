// k3xx-flash watch with an image file: the record names the unit and what it ran before as it does
// for the carried firmware, so that the next session knows the unit was loaded today.
#include "CarriedImages.h"
#include "FlashProcess.h"
#include "SimHarness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using flashtest::FlashProcess;
using simtest::ReadText;

// Gives one parsed value per line, in file order, so the size of the result is the number of
// records. A blank or cut-off line makes parse throw instead of being skipped.
std::vector<nlohmann::json> Records(const std::string& path)
{
    std::vector<nlohmann::json> records;
    std::istringstream lines(ReadText(path));
    for (std::string line; std::getline(lines, line);)
        records.push_back(nlohmann::json::parse(line));
    return records;
}
} // namespace

TEST(WatchFileRun, TheRecordNamesTheUnitAndTheNextSessionPassesOverIt)
{
    TempDir work;
    const std::string port = work / "bench";
    const std::string report = work / "k3xx-report.jsonl";
    const std::string h400 = CarriedFiles().at("gx40 H400");
    // Declared after work, so it is destroyed before the folder that holds its link. It stays
    // plugged in through both sessions.
    simtest::Sim unit({"--firmware", std::string(K3XX_BINARY_DIR) + "/firmware", "--link", port, "--serial",
                       "K3X0000201", "--video-board", "H400", "--loader-idle-ms", "300", "--work-scale", "0.1"});

    const std::vector<std::string> args = {"watch", "--probe-interval", "200", "--report", report, "--h400", h400,
                                           "--port", port};
    FlashProcess bench(args, work.Path());
    // Interrupt only once the unit's line is out, so that the session ends with the load behind
    // it.
    ASSERT_TRUE(bench.WaitForError(port + ": K3X0000201 K330")) << bench.Error();
    bench.Signal(SIGINT);
    EXPECT_EQ(bench.Finish(), 0) << bench.Error();
    std::vector<nlohmann::json> records = Records(report);
    // Fatal, because records[0] on an empty vector is undefined behaviour.
    ASSERT_EQ(records.size(), 1u) << ReadText(report);
    const nlohmann::json& record = records[0];
    EXPECT_EQ(record["result"], "OK") << record.dump();
    EXPECT_EQ(record["serial"], "K3X0000201") << record.dump();
    // Fatal too: looking up a key in a null value throws, which would hide the dump of the record.
    ASSERT_TRUE(record["versions_before"].is_object()) << record.dump();
    EXPECT_FALSE(record["versions_before"]["main"].get<std::string>().empty()) << record.dump();
    EXPECT_FALSE(record["versions_before"]["video"].get<std::string>().empty()) << record.dump();

    // Same arguments, port and unit as before; what is new is the record in the report.
    FlashProcess again(args, work.Path());
    ASSERT_TRUE(again.WaitForError("K3X0000201 was loaded today already")) << again.Error();
    again.Signal(SIGINT);
    EXPECT_EQ(again.Finish(), 0) << again.Error();
    // Passing over a unit appends no record, so the count stays at 1.
    EXPECT_EQ(Records(report).size(), 1u) << "not loaded again";
}
