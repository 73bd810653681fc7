// k3xx-flash --trace against a simulated unit, and the trace played back by k3xx-sim --replay: a
// user's trace as a test case. The replay must bring the same summary, also of a run whose adapter
// was pulled, and a loader that sends one byte other than the trace holds must be stopped at that
// byte with a note that names it.
#include "SimHarness.h"
#include "FlashProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using flashtest::FlashProcess;
using simtest::ReadText;

const std::string FIRMWARE_DIR = std::string(K3XX_BINARY_DIR) + "/firmware";

// The port's line of the summary on standard error, without the port's name: the replay runs on
// another pseudo-terminal.
std::string SummaryOf(const std::string& error, const std::string& port)
{
    const size_t summary = error.find("summary:");
    if (summary == std::string::npos)
        return "";
    const std::string head = "  " + port + ": ";
    const size_t start = error.find(head, summary);
    if (start == std::string::npos)
        return "";
    return error.substr(start + head.size(), error.find('\n', start) - start - head.size());
}

// The one trace file k3xx-flash wrote in folder (its name has the port's added).
std::string TraceIn(const std::filesystem::path& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("trace-", 0) == 0)
            return entry.path().string();
    return "";
}

// The trace with the first loader burst of the bytes from (hex) made to hold to instead: the line
// number of that burst and the trace as text.
std::pair<int, std::string> WithBytesChanged(const std::string& trace, const std::string& from, const std::string& to)
{
    std::istringstream in(trace);
    std::ostringstream out;
    int number = 0;
    int changed = 0;
    for (std::string line; std::getline(in, line);)
    {
        ++number;
        const size_t at = line.find("  " + from + " ");
        if (changed == 0 && line.find(" TX ") != std::string::npos && at != std::string::npos)
        {
            line.replace(at + 2, from.size(), to);
            changed = number;
        }
        out << line << "\n";
    }
    return {changed, out.str()};
}

TEST(Trace, AMainLoadWithTheSettingsKeptReplaysToTheSameSummaryAndADifferingByteStopsTheReplay)
{
    TempDir record;
    std::string recordedSummary;
    std::string port;
    {
        simtest::Sim unit({"--firmware", FIRMWARE_DIR, "--serial", "K3X0000081", "--transcript",
                           record / "unit.txt", "--loader-idle-ms", "300", "--work-scale", "0.1"});
        port = unit.PortPath();
        ASSERT_FALSE(port.empty());
        FlashProcess flash({"load", "--main", "--port", port, "--trace", record / "trace.txt"}, record.Path());
        ASSERT_EQ(flash.Finish(), 0) << flash.Error();
        recordedSummary = SummaryOf(flash.Error(), port);
        ASSERT_NE(recordedSummary.find("main Program OK"), std::string::npos) << flash.Error();
        const std::string log = ReadText(record / "log.txt");
        ASSERT_NE(log.find("restore user settings complete"), std::string::npos) << log;
    }
    const std::string tracePath = TraceIn(record.Path());
    ASSERT_FALSE(tracePath.empty());
    const std::string trace = ReadText(tracePath);
    // The image went as summarised blocks, the unit's answers byte by byte.
    EXPECT_NE(trace.find(" BLOCK 1024 bytes, CRC-32 "), std::string::npos);
    EXPECT_NE(trace.find("|.Main.Model?.|"), std::string::npos);

    {
        SCOPED_TRACE("the trace replayed");
        TempDir replay;
        simtest::Sim unit({"--replay", tracePath, "--transcript", replay / "unit.txt"});
        ASSERT_FALSE(unit.PortPath().empty());
        FlashProcess flash({"load", "--main", "--port", unit.PortPath()}, replay.Path());
        EXPECT_EQ(flash.Finish(), 0) << flash.Error();
        EXPECT_EQ(recordedSummary, SummaryOf(flash.Error(), unit.PortPath())) << flash.Error();
        unit.Stop();
        const std::string transcript = ReadText(replay / "unit.txt");
        EXPECT_NE(transcript.find("replay: the trace has ended"), std::string::npos);
        EXPECT_EQ(transcript.find("differs"), std::string::npos) << transcript;
    }

    {
        SCOPED_TRACE("a trace in which the loader sent one byte otherwise");
        TempDir replay;
        // The loader asks "\rMain.Model?\r"; the trace says it asked "\rMain.Xodel?\r".
        const auto [line, changed] = WithBytesChanged(trace, "0d 4d 61 69 6e 2e 4d 6f 64 65 6c 3f 0d",
                                                      "0d 4d 61 69 6e 2e 58 6f 64 65 6c 3f 0d");
        ASSERT_NE(line, 0);
        simtest::WriteFile(replay / "trace.txt", simtest::Bytes(changed.begin(), changed.end()));
        simtest::Sim unit({"--replay", replay / "trace.txt", "--transcript", replay / "unit.txt"});
        ASSERT_FALSE(unit.PortPath().empty());
        FlashProcess flash({"load", "--main", "--port", unit.PortPath()}, replay.Path());
        EXPECT_NE(flash.Finish(), 0) << flash.Error();
        unit.Stop();
        const std::string transcript = ReadText(replay / "unit.txt");
        const std::string note = "(trace line " + std::to_string(line) +
                                 ") differs at byte 7 of 13: the loader sent 4Dh 'M', the trace has 58h 'X'; the "
                                 "replay stops here";
        EXPECT_NE(transcript.find(note), std::string::npos) << transcript;
        EXPECT_EQ(transcript.find("the trace has ended"), std::string::npos);
    }
}

// A serial adapter pulled in the middle of the main image and plugged back, k3xx-flash on a
// terminal: the port's lines end with LOST where the device went, not with a CLOSE, and go on where
// the port is opened again. Replayed, the loader loses its port at the same point and finds it
// back, and the same run recovers the unit through the boot ROM to the same summary.
TEST(Trace, APulledAdapterIsLostInTheTraceAndInItsReplayAndTheRunRecoversAlike)
{
    TempDir record;
    std::string recordedSummary;
    {
        const std::string link = record / "tty";
        simtest::Sim unit({"--firmware", FIRMWARE_DIR, "--serial", "K3X0000084", "--loader-idle-ms", "300",
                           "--work-scale", "0.1", "--link", link, "--unplug-at-byte", "100000", "--plug-back-ms",
                           "1500"});
        ASSERT_FALSE(unit.PortPath().empty());
        FlashProcess flash({"load", "--main", "--port", link, "--trace", record / "trace.txt"}, record.Path(), true);
        ASSERT_TRUE(flash.WaitForError("was disconnected: plug it back in")) << flash.Error();
        ASSERT_TRUE(flash.WaitForError("power-cycle the unit on " + link + ", then press Enter")) << flash.Error();
        unit.Signal(SIGUSR2);
        // the boot ROM takes over a moment after the signal
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        flash.TypeLine("");
        ASSERT_EQ(flash.Finish(), 0) << flash.Error();
        recordedSummary = SummaryOf(flash.Error(), link);
        ASSERT_NE(recordedSummary.find("main Program OK"), std::string::npos) << flash.Error();
    }
    const std::string tracePath = TraceIn(record.Path());
    ASSERT_FALSE(tracePath.empty());
    const std::string trace = ReadText(tracePath);
    const size_t lost = trace.find(" LOST\n");
    ASSERT_NE(lost, std::string::npos) << "no LOST line";
    const size_t reopened = trace.find(" OPEN  115200\n", lost);
    ASSERT_NE(reopened, std::string::npos) << "the port is not opened again after its LOST";
    EXPECT_EQ(trace.substr(lost, reopened - lost).find(" CLOSE"), std::string::npos)
        << trace.substr(lost, reopened - lost);

    TempDir replay;
    const std::string link = replay / "tty";
    simtest::Sim unit({"--replay", tracePath, "--link", link, "--transcript", replay / "unit.txt"});
    ASSERT_FALSE(unit.PortPath().empty());
    FlashProcess flash({"load", "--main", "--port", link}, replay.Path(), true);
    ASSERT_TRUE(flash.WaitForError("was disconnected: plug it back in")) << flash.Error();
    ASSERT_TRUE(flash.WaitForError("power-cycle the unit on " + link + ", then press Enter")) << flash.Error();
    flash.TypeLine("");
    EXPECT_EQ(flash.Finish(), 0) << flash.Error();
    EXPECT_EQ(recordedSummary, SummaryOf(flash.Error(), link)) << flash.Error();
    unit.Stop();
    const std::string transcript = ReadText(replay / "unit.txt");
    EXPECT_NE(transcript.find("adapter pulled"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("replay: the trace has ended"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("differs"), std::string::npos) << transcript;
}

// Units worked side by side each get a trace of their own, named after their port, holding only
// their port's bytes.
TEST(Trace, EachPortOfARunWritesItsOwnFile)
{
    TempDir work;
    simtest::Sim first({"--serial", "K3X0000082", "--loader-idle-ms", "300", "--work-scale", "0.1"});
    simtest::Sim second({"--serial", "K3X0000083", "--model", "K340", "--loader-idle-ms", "300", "--work-scale", "0.1"});
    ASSERT_FALSE(first.PortPath().empty());
    ASSERT_FALSE(second.PortPath().empty());
    FlashProcess flash({"detect", "--port", first.PortPath(), "--port", second.PortPath(), "--trace",
                        work / "trace.txt"},
                       work.Path());
    ASSERT_EQ(flash.Finish(), 0) << flash.Error();

    const struct
    {
        std::string port;
        std::string answer;
    } units[] = {{first.PortPath(), "|Main.Serial=K3X0"}, {second.PortPath(), "|Main.Model=K340"}};
    for (const auto& unit : units)
    {
        // /dev/pts/N gives trace-pts_N.txt
        const std::string name = "trace-pts_" + unit.port.substr(unit.port.rfind('/') + 1) + ".txt";
        const std::string trace = ReadText(work / name);
        ASSERT_FALSE(trace.empty()) << name;
        EXPECT_NE(trace.find(" PORT  " + unit.port + "\n"), std::string::npos) << name;
        EXPECT_EQ(trace.find(" PORT  "), trace.rfind(" PORT  ")) << name << ": another port's lines";
        EXPECT_NE(trace.find(unit.answer), std::string::npos) << name;
    }
    EXPECT_EQ(ReadText(work / ("trace-pts_" + first.PortPath().substr(first.PortPath().rfind('/') + 1) + ".txt"))
                  .find("K340"),
              std::string::npos);
}
} // namespace
