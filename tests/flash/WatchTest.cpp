// k3xx-flash watch, the service bench, against simulated units that come and go on a port: each
// simulator places its pseudo-terminal at a fixed link, so stopping one and starting another on the
// same link is a technician unplugging one unit and plugging in the next.
#include "CarriedImages.h"
#include "FlashProcess.h"
#include "SimHarness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using flashtest::FlashProcess;
using simtest::ReadText;

const std::string FIRMWARE_DIR = std::string(K3XX_BINARY_DIR) + "/firmware";
// The bench probes often, so that a test spends its time loading, not waiting.
const char* const PROBE_INTERVAL_MS = "200";
// A record's time: local, with its offset from UTC.
const std::regex LOCAL_TIME(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");

// A simulated unit on the bench, reached through the link of its port.
std::unique_ptr<simtest::Sim> PlugIn(TempDir& dir, const std::string& link, const std::string& serial,
                                     std::vector<std::string> extra = {})
{
    std::vector<std::string> args = {"--firmware", FIRMWARE_DIR, "--link", link, "--serial", serial,
                                     "--state", dir / (serial + ".state"), "--loader-idle-ms", "300",
                                     "--dsp-program-ms", "200", "--work-scale", "0.1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<simtest::Sim>(args);
}

std::vector<nlohmann::json> Records(const std::string& path)
{
    std::vector<nlohmann::json> records;
    std::istringstream lines(ReadText(path));
    for (std::string line; std::getline(lines, line);)
        records.push_back(nlohmann::json::parse(line));
    return records;
}

std::vector<std::string> WatchArgs(const std::string& report, std::vector<std::string> more)
{
    std::vector<std::string> args = {"watch", "--probe-interval", PROBE_INTERVAL_MS, "--report", report};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

size_t Count(const std::string& text, char c)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), c));
}

size_t Count(const std::string& text, const std::string& piece)
{
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

// Reads the bench's output until log.txt says once more than before that a unit is gone (the bench
// takes the next unit on the port only then); false at a hang's bound.
bool WaitUntilGone(FlashProcess& bench, const std::string& log)
{
    const std::string gone = "the unit is gone";
    const size_t before = Count(ReadText(log), gone);
    for (int pumps = 0; pumps * 100 < flashtest::kHangBoundMs; ++pumps)
    {
        if (Count(ReadText(log), gone) > before)
            return true;
        bench.Pump(100);
    }
    return false;
}

// Two ports; the first gets one unit and then the next, the second a unit whose DSP load fails.
// A second session with the same report passes over a unit loaded today.
TEST(Watch, UnitsComingOneAfterAnotherOnTwoPortsEachGetARecordAndTheTallyFailsTheFailedOne)
{
    TempDir work;
    const std::string portA = work / "bench-a";
    const std::string portB = work / "bench-b";
    const std::string report = work / "k3xx-report.jsonl";
    auto first = PlugIn(work, portA, "K3X0000101");
    auto failing = PlugIn(work, portB, "K3X0000102", {"--fault-checksum", "dsp"});

    FlashProcess bench(WatchArgs(report, {"--dsp", "--port", portA, "--port", portB}), work.Path());
    ASSERT_TRUE(bench.WaitForError(portA + ": K3X0000101 K330")) << bench.Error();
    first->Stop();
    auto second = PlugIn(work, portA, "K3X0000103");
    ASSERT_TRUE(bench.WaitForError(portA + ": K3X0000103 K330")) << bench.Error();
    ASSERT_TRUE(bench.WaitForError(portB + ": K3X0000102 K330")) << bench.Error();
    bench.Signal(SIGINT);
    EXPECT_EQ(bench.Finish(), 1) << bench.Error();

    const std::string& error = bench.Error();
    EXPECT_EQ(Count(error, '\a'), 3u) << "one bell per unit:\n" << error;
    EXPECT_NE(error.find(portA + ": K3X0000101 K330, DSP Program OK, now running v1.05b: OK\a"), std::string::npos) << error;
    EXPECT_NE(error.find(portB + ": K3X0000102 K330, DSP Checksum Error: FAILED\a"), std::string::npos) << error;
    EXPECT_NE(error.find("tally: 2 loaded, 1 failed\n  " + portA + ": 2 loaded, 0 failed\n  " + portB +
                         ": 0 loaded, 1 failed\n"),
              std::string::npos)
        << error;

    const std::vector<nlohmann::json> records = Records(report);
    ASSERT_EQ(records.size(), 3u) << ReadText(report);
    struct Expected
    {
        std::string port;
        std::string dspResult;
        std::string result;
    };
    const std::map<std::string, Expected> expected = {
        {"K3X0000101", {portA, "Program OK", "OK"}},
        {"K3X0000102", {portB, "Checksum Error", "FAILED"}},
        {"K3X0000103", {portA, "Program OK", "OK"}},
    };
    for (const nlohmann::json& record : records)
    {
        const std::string serial = record.value("serial", "");
        ASSERT_EQ(expected.count(serial), 1u) << record.dump();
        const Expected& want = expected.at(serial);
        EXPECT_EQ(record["port"], want.port) << serial;
        EXPECT_EQ(record["model"], "K330") << serial;
        EXPECT_EQ(record["result"], want.result) << serial;
        ASSERT_EQ(record["modules"].size(), 1u) << serial;
        EXPECT_EQ(record["modules"][0]["module"], "DSP") << serial;
        EXPECT_EQ(record["modules"][0]["result"], want.dspResult) << serial;
        // Asked after the load, a unit that took the image runs it; one that did not was not asked.
        if (want.dspResult == "Program OK")
            EXPECT_EQ(record["modules"][0]["version_after"], "v1.05b") << serial;
        else
            EXPECT_TRUE(record["modules"][0]["version_after"].is_null()) << serial;
        EXPECT_FALSE(record["versions_before"]["dsp"].get<std::string>().empty()) << serial;
        // The DSP alone is loaded: the settings stay where they are.
        EXPECT_TRUE(record["settings"].is_null()) << serial;
        EXPECT_GT(record["duration_s"].get<double>(), 0.0) << serial;
        EXPECT_EQ(record["log"], work / "log.txt") << serial;
        EXPECT_TRUE(std::regex_match(record["time"].get<std::string>(), LOCAL_TIME)) << record["time"];
    }
    std::vector<std::string> onPortA;
    for (const nlohmann::json& record : records)
        if (record["port"] == portA)
            onPortA.push_back(record["serial"]);
    EXPECT_EQ(onPortA, (std::vector<std::string>{"K3X0000101", "K3X0000103"})) << "in the order they came";
    const std::string log = ReadText(work / "log.txt");
    EXPECT_NE(log.find("]: " + portA + ": found K330 on " + portA), std::string::npos) << log;
    EXPECT_EQ(log.find("error opening"), std::string::npos) << "the probes of an empty port stay out of the log";

    // The unit still on port A was loaded today: a new session passes over it.
    FlashProcess again(WatchArgs(report, {"--dsp", "--port", portA}), work.Path());
    ASSERT_TRUE(again.WaitForError("K3X0000103 was loaded today already")) << again.Error();
    again.Signal(SIGINT);
    EXPECT_EQ(again.Finish(), 0) << again.Error();
    EXPECT_NE(again.Error().find("tally: 0 loaded, 0 failed, 1 loaded today already"), std::string::npos)
        << again.Error();
    EXPECT_EQ(Records(report).size(), 3u);
}

// Ctrl+C while a unit loads lets it finish and be recorded; a second one stops it at its next
// exchange, and the unit is recorded as cancelled.
TEST(Watch, CtrlCWhileAUnitLoadsFinishesItFirstAndASecondCancelsIt)
{
    struct Case
    {
        int interrupts;
        int status;
        std::string line;
        std::string tally;
    };
    const Case cases[] = {
        {1, 0, "K330, main Program OK, now running v1.39: OK\a", "tally: 1 loaded, 0 failed"},
        {2, 1, ", cancelled", "tally: 0 loaded, 1 failed"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.interrupts);
        TempDir work;
        const std::string port = work / "bench";
        const std::string report = work / "report.jsonl";
        // Slow main blocks, so that Ctrl+C comes in the middle of the image.
        auto unit = PlugIn(work, port, "K3X0000201", {"--main-block-ms", "30"});
        FlashProcess bench(WatchArgs(report, {"--main", "--fast", "--port", port}), work.Path());
        ASSERT_TRUE(bench.WaitForError("main     0%")) << bench.Error();
        bench.Signal(SIGINT);
        ASSERT_TRUE(bench.WaitForError("finishing:")) << bench.Error();
        if (c.interrupts == 2)
            bench.Signal(SIGINT);
        EXPECT_EQ(bench.Finish(), c.status) << bench.Error();
        EXPECT_NE(bench.Error().find(c.line), std::string::npos) << bench.Error();
        EXPECT_NE(bench.Error().find(c.tally), std::string::npos) << bench.Error();
        const std::vector<nlohmann::json> records = Records(report);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["cancelled"], c.interrupts == 2);
        EXPECT_EQ(records[0]["modules"][0]["result"] == "Program OK", c.interrupts == 1) << records[0].dump();
    }
}
// A unit whose record of today FAILED was never loaded: it is loaded when it comes back in the
// same session, and a later session that reads that record loads it too.
TEST(Watch, AUnitThatFailedTodayIsLoadedAgain)
{
    TempDir work;
    const std::string port = work / "bench";
    const std::string report = work / "k3xx-report.jsonl";
    const std::string result = port + ": K3X0000301 K330, DSP ";
    {
        auto failing = PlugIn(work, port, "K3X0000301", {"--fault-checksum", "dsp"});
        FlashProcess bench(WatchArgs(report, {"--dsp", "--port", port}), work.Path());
        ASSERT_TRUE(bench.WaitForError(result + "Checksum Error: FAILED")) << bench.Error();
        failing->Stop();
        ASSERT_TRUE(WaitUntilGone(bench, work / "log.txt")) << bench.Error();
        auto mended = PlugIn(work, port, "K3X0000301");
        ASSERT_TRUE(bench.WaitForError(result + "Program OK, now running v1.05b: OK")) << bench.Error();
        bench.Signal(SIGINT);
        EXPECT_EQ(bench.Finish(), 1) << bench.Error();
        EXPECT_EQ(bench.Error().find("loaded today already"), std::string::npos) << bench.Error();
    }
    std::vector<nlohmann::json> records = Records(report);
    ASSERT_EQ(records.size(), 2u) << ReadText(report);
    ASSERT_EQ(records[0]["result"], "FAILED");

    // The report as the first unit left it: its one record FAILED.
    std::ofstream(report, std::ios::trunc) << records[0].dump() << "\n";
    auto unit = PlugIn(work, port, "K3X0000301");
    FlashProcess next(WatchArgs(report, {"--dsp", "--port", port}), work.Path());
    ASSERT_TRUE(next.WaitForError(result + "Program OK, now running v1.05b: OK")) << next.Error();
    next.Signal(SIGINT);
    EXPECT_EQ(next.Finish(), 0) << next.Error();
    EXPECT_NE(next.Error().find("tally: 1 loaded, 0 failed\n"), std::string::npos) << next.Error();
    records = Records(report);
    ASSERT_EQ(records.size(), 2u) << ReadText(report);
    EXPECT_EQ(records[1]["result"], "OK");
}

// The report is where the bench's work is kept: one that cannot be written at the start is bad
// usage before any port is opened; one that fails later fails the unit whose record it lost.
TEST(Watch, AReportThatCannotBeWrittenStopsTheSessionOrFailsTheUnit)
{
    TempDir work;
    const std::string port = work / "bench";
    const std::string transcript = work / "transcript.txt";
    auto unit = PlugIn(work, port, "K3X0000401", {"--transcript", transcript});
    const std::string notAFolder = work.Write("plain.txt", "text\n");
    ASSERT_EQ(0, mkdir((work / "a-folder").c_str(), 0755));
    const std::string unwritable[] = {work / "no-such-folder/report.jsonl", notAFolder + "/report.jsonl",
                                      work / "a-folder"};
    for (const std::string& report : unwritable)
    {
        FlashProcess bench(WatchArgs(report, {"--dsp", "--port", port}), work.Path());
        EXPECT_EQ(bench.Finish(), 2) << report << "\n" << bench.Error();
        EXPECT_NE(bench.Error().find("k3xx-flash: the report " + report + " cannot be written ("), std::string::npos)
            << bench.Error();
        EXPECT_EQ(bench.Error().find("watching"), std::string::npos) << bench.Error();
    }
    EXPECT_EQ(ReadText(transcript).find(" <- "), std::string::npos) << "the unit heard something:\n"
                                                                    << ReadText(transcript);

    // The report goes while the unit is read: its record cannot be appended.
    const std::string report = work / "k3xx-report.jsonl";
    FlashProcess bench(WatchArgs(report, {"--dsp", "--port", port}), work.Path());
    ASSERT_TRUE(bench.WaitForError(port + ": found K330")) << bench.Error();
    ASSERT_EQ(0, std::remove(report.c_str()));
    ASSERT_EQ(0, mkdir(report.c_str(), 0755));
    ASSERT_TRUE(bench.WaitForError(port + ": K3X0000401 K330")) << bench.Error();
    bench.Signal(SIGINT);
    EXPECT_EQ(bench.Finish(), 1) << bench.Error();
    const std::string& error = bench.Error();
    EXPECT_NE(error.find(port + ": the report " + report + " could not be written (Is a directory): this unit counts "
                                                              "as failed\n"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find(port + ": K3X0000401 K330, DSP Program OK, now running v1.05b (its record could not be "
                                "written to the report): FAILED\a"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("tally: 0 loaded, 1 failed\n"), std::string::npos) << error;
}

// Given only board files, the bench cannot load a unit in its boot ROM: each such unit is told
// once, recorded as failed, and waited for until it is gone like any other.
TEST(Watch, AUnitInRecoveryModeWithoutAMainImageIsToldOnceAndRecordedAsFailed)
{
    TempDir work;
    const std::string port = work / "bench";
    const std::string report = work / "k3xx-report.jsonl";
    const std::string told = port + ": unit in recovery mode (the unit is in recovery mode: give its main image with "
                                    "--mcu FILE [WORD], or its build with --build BUILD (detect lists the builds)): "
                                    "FAILED\a";
    const std::string transcript = work / "transcript.txt";
    auto first = PlugIn(work, port, "K3X0000501", {"--start-recovery", "--transcript", transcript});
    FlashProcess bench(WatchArgs(report, {"--h400", CarriedFiles().at("gx40 H400"), "--port", port}), work.Path());
    ASSERT_TRUE(bench.WaitForError(told)) << bench.Error();
    // The unit stays and answers two more probes (its boot ROM's echo of B0h); the bench tells it
    // no more.
    const std::string answer = " -> \\xB0\n";
    const size_t answered = Count(ReadText(transcript), answer);
    for (int pumps = 0; pumps * 100 < flashtest::kHangBoundMs && Count(ReadText(transcript), answer) < answered + 2;
         ++pumps)
        bench.Pump(100);
    ASSERT_GE(Count(ReadText(transcript), answer), answered + 2) << "the bench stopped probing the unit";
    EXPECT_EQ(Count(bench.Error(), told), 1u) << bench.Error();
    first->Stop();
    ASSERT_TRUE(WaitUntilGone(bench, work / "log.txt")) << bench.Error();
    auto second = PlugIn(work, port, "K3X0000502", {"--start-recovery"});
    for (int pumps = 0; pumps * 100 < flashtest::kHangBoundMs && Count(bench.Error(), told) < 2; ++pumps)
        bench.Pump(100);
    bench.Signal(SIGINT);
    EXPECT_EQ(bench.Finish(), 1) << bench.Error();
    const std::string& error = bench.Error();
    EXPECT_EQ(Count(error, told), 2u) << error;
    EXPECT_EQ(error.find("no unit found"), std::string::npos) << error;
    EXPECT_NE(error.find("tally: 0 loaded, 2 failed\n"), std::string::npos) << error;

    const std::vector<nlohmann::json> records = Records(report);
    ASSERT_EQ(records.size(), 2u) << ReadText(report);
    for (const nlohmann::json& record : records)
    {
        EXPECT_EQ(record["port"], port);
        EXPECT_EQ(record["recovery_mode"], true);
        EXPECT_TRUE(record["serial"].is_null()) << record.dump();
        EXPECT_TRUE(record["modules"].empty()) << record.dump();
        EXPECT_EQ(record["problem"], "the unit is in recovery mode: give its main image with --mcu FILE [WORD], or its build "
                                     "with --build BUILD (detect lists the builds)");
        EXPECT_EQ(record["result"], "FAILED");
    }
}
} // namespace
