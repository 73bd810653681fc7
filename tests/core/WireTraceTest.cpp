// The wire trace as a port writes it: what crosses the line both ways in bursts, the port's own
// events, image blocks summarised or kept, and the per-port file names of k3xx-flash.
#include "serial/ComPort.h"
#include "serial/WireTrace.h"

#include "LogCapture.h"
#include "SerialTestPty.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// CRC-32 bit by bit (reflected 0xEDB88320), apart from the zlib the program uses.
uint32_t ReferenceCrc32(const unsigned char* data, size_t length)
{
    // The register starts at all ones and is inverted at the end, as zlib's crc32 does it. Both
    // steps are needed for the value to match the one in a BLOCK line.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
    {
        // The reflected form takes the low bit first, so the byte goes into the low end of the
        // register and the shifts below go right.
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Reads the trace back without blank lines and '#' lines. The tests index into the result, so
// index 0 is the first PORT line whatever comments the file carries.
std::vector<std::string> TraceLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    return lines;
}

// A line without its time column: what a test can know in advance.
std::string WithoutTime(const std::string& line)
{
    // The time may be padded on the left, so the search for its end starts at its first character.
    // Just one separating space is dropped after it: the padding that follows belongs to the
    // columns under test. A line with nothing after the time gives "".
    const size_t first = line.find_first_not_of(' ');
    const size_t after = line.find(' ', first);
    return after == std::string::npos ? "" : line.substr(after + 1);
}

// stoll skips the padding and stops at the first character that is no digit. A line without a
// leading number makes it throw, which fails the test.
long long TimeOf(const std::string& line)
{
    return std::stoll(line);
}

TEST(WireTrace, APortRecordsEveryByteBothWaysWithItsEventsInOrder)
{
    TempDir dir;
    const std::string path = dir / "trace.txt";
    SerialTestPty pty;
    {
        // The trace is declared before the port that keeps a pointer to it, so it is destroyed
        // after the port. The inner block ends both before the file is read back.
        CWireTrace trace;
        ASSERT_TRUE(trace.Open(path, false));
        CComPort port;
        // Set before Open, or the PORT, OPEN and first PURGE lines would be missing from the
        // trace.
        port.SetTrace(&trace);
        ASSERT_TRUE(port.Open(pty.Name(), 9600));
        ASSERT_TRUE(port.SendCommand("Main.Model?"));
        // 13 bytes: the 11 characters of the command with a carriage return before and after.
        EXPECT_EQ("\rMain.Model?\r", pty.Receive(13));
        // Both replies go out in one send, 27 bytes with their carriage returns. The trace is to
        // show them as one burst, a row of 16 and a "+" row of 11, although ReadLine hands them
        // over as two lines.
        pty.Send("K330\rsecond line of twenty\r");
        wxString line;
        ASSERT_TRUE(port.ReadLine(line, 2000));
        ASSERT_TRUE(port.ReadLine(line, 2000));
        ASSERT_TRUE(port.SetBaudRate(115200));
        ASSERT_TRUE(port.SendBreak(1));
        ASSERT_TRUE(port.Purge());
        port.Close();
    }
    const std::vector<std::string> lines = TraceLines(path);
    // Open clears the input alone, while the explicit Purge clears both directions, hence the two
    // different PURGE lines. In the text column a carriage return shows as a dot.
    std::vector<std::string> expected = {
        "PORT  " + pty.Name(),
        "OPEN  9600",
        "PURGE input",
        "TX      9600  0d 4d 61 69 6e 2e 4d 6f 64 65 6c 3f 0d           |.Main.Model?.|",
        "RX      9600  4b 33 33 30 0d 73 65 63 6f 6e 64 20 6c 69 6e 65  |K330.second line|",
        "+             20 6f 66 20 74 77 65 6e 74 79 0d                 | of twenty.|",
        "RATE  115200",
        "BREAK on",
        "BREAK off",
        "PURGE input output",
        "CLOSE",
    };
    // Fatal on a mismatch, since the loop below indexes both lists with the same counter.
    ASSERT_EQ(expected.size(), lines.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_EQ(expected[i], WithoutTime(lines[i])) << "line " << i;
        if (i > 0)
        {
            EXPECT_LE(TimeOf(lines[i - 1]), TimeOf(lines[i])) << "times run backwards at line " << i;
        }
    }
}

// A pulled adapter: the port's lines end with LOST, not CLOSE, and a write on the dead port shows
// that nothing went out and why. The adapter back under another name starts its own lines.
TEST(WireTrace, APortWhoseDeviceGoesAwayEndsWithLostAndItsFailedWriteSaysSo)
{
    TempDir dir;
    const std::string path = dir / "trace.txt";
    SerialTestPty pty;
    SerialTestPty back;
    {
        LogCapture quiet;
        CWireTrace trace;
        ASSERT_TRUE(trace.Open(path, false));
        CComPort port;
        port.SetTrace(&trace);
        ASSERT_TRUE(port.Open(pty.Name(), 115200));
        pty.CloseMaster();
        unsigned char byte = 0;
        // The read is what notices the loss: it has to fail and leave Lost() set before the write
        // is tried.
        EXPECT_FALSE(port.Read(&byte, 1, nullptr, 1000));
        ASSERT_TRUE(port.Lost());
        EXPECT_FALSE(port.SendCommand("Main.Model?"));
        // Closing a lost port adds no line: in the expected list the second PORT line comes
        // straight after TXFAIL.
        port.Close();
        ASSERT_TRUE(port.Open(back.Name(), 115200));
        port.Close();
    }
    const std::vector<std::string> lines = TraceLines(path);
    std::vector<std::string> expected = {
        "PORT  " + pty.Name(),  "OPEN  115200", "PURGE input", "LOST", "TXFAIL 0 of 13 bytes written: ",
        "PORT  " + back.Name(), "OPEN  115200", "PURGE input", "CLOSE",
    };
    ASSERT_EQ(expected.size(), lines.size()) << ::testing::PrintToString(lines);
    // rfind with position 0 finds a match at the start or nowhere, so this is a "starts with"
    // test. It is needed because the TXFAIL line ends in a system text that the test cannot know.
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(0u, WithoutTime(lines[i]).rfind(expected[i], 0)) << "line " << i << ": " << lines[i];
    // the system's reason follows
    EXPECT_GT(WithoutTime(lines[4]).size(), expected[4].size()) << lines[4];
}

// A write that stopped short is traced with what really went out: here the pty takes what fits
// in its buffers, nobody reads it, and the write runs out of time with the rest.
TEST(WireTrace, AWriteThatStopsShortShowsTheBytesThatWentOutAndWhy)
{
    TempDir dir;
    const std::string path = dir / "trace.txt";
    SerialTestPty pty;
    std::vector<unsigned char> block(200000);
    // The i >> 8 term changes the pattern from one 256-byte stretch to the next (byte 0 is 0, byte
    // 256 is 1), so a lost or repeated stretch would show in the comparison below.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<unsigned char>((i * 7) ^ (i >> 8));
    std::string received;
    {
        CWireTrace trace;
        ASSERT_TRUE(trace.Open(path, false));
        CComPort port;
        port.SetTrace(&trace);
        // the fastest rate: the write's deadline is short
        ASSERT_TRUE(port.Open(pty.Name(), 2000000));
        EXPECT_FALSE(port.Write(block.data(), static_cast<int>(block.size())));
        // Read after Write has given up: draining the pty earlier would make room and could let
        // the whole block through.
        received = pty.Receive(block.size(), 500);
    }
    // Together these two checks make sure that the write really stopped part way; otherwise the
    // rest would prove nothing about a short write.
    ASSERT_GT(received.size(), 0u);
    ASSERT_LT(received.size(), block.size()) << "the pty took the whole block";
    EXPECT_TRUE(std::equal(received.begin(), received.end(), block.begin(), [](char a, unsigned char b) {
        return static_cast<unsigned char>(a) == b;
    }));
    const std::vector<std::string> lines = TraceLines(path);
    // PORT, OPEN and PURGE come first, so the block is at index 3 and the failure at index 4.
    ASSERT_GE(lines.size(), 5u) << ::testing::PrintToString(lines);
    char summary[80];
    // The length and the CRC are those of the part that arrived, not of the 200000 bytes asked
    // for. The seven-digit rate is one wider than its column and moves the rest along by one.
    snprintf(summary, sizeof summary, "TX    2000000  BLOCK %zu bytes, CRC-32 %08x", received.size(),
             ReferenceCrc32(block.data(), received.size()));
    EXPECT_EQ(summary, WithoutTime(lines[3]));
    EXPECT_EQ(0u, WithoutTime(lines[4]).rfind("TXFAIL " + std::to_string(received.size()) +
                                                  " of 200000 bytes written: timed out after ",
                                              0))
        << lines[4];
}

// How a write that stopped short reads: the bytes that went out as any write of its length would
// be traced (a long one summarised, unless every byte is asked for), then the failure, whose text
// stays on its line.
TEST(WireTrace, AFailedWriteTracesOnlyWhatWentOut)
{
    std::vector<unsigned char> data(1024);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 5 + 1);
    char block[80];
    // The CRC covers the first 300 bytes, the part reported as written, out of the 1024 asked for.
    snprintf(block, sizeof block, "TX      9600  BLOCK 300 bytes, CRC-32 %08x", ReferenceCrc32(data.data(), 300));
    const struct
    {
        int length;
        int written;
        bool allData;
        std::vector<std::string> expected;
    } cases[] = {
        {13, 5, false, {"TX      9600  01 06 0b 10 15", "TXFAIL 5 of 13 bytes written: device error"}},
        {1024, 300, false, {block, "TXFAIL 300 of 1024 bytes written: device error"}},
        {1024, 0, false, {"TXFAIL 0 of 1024 bytes written: device error"}},
        {1024,
         20,
         true,
         {"TX      9600  01 06 0b", "+             51 56 5b 60", "TXFAIL 20 of 1024 bytes written: device error"}},
    };
    // WriteFailed is called directly, without a port, so the split is exact. Nothing written gives
    // no TX line at all; 20 bytes with all data asked for give a row of 16 and a "+" row of 4.
    for (const auto& c : cases)
    {
        TempDir dir;
        const std::string path = dir / "trace.txt";
        {
            CWireTrace trace;
            ASSERT_TRUE(trace.Open(path, c.allData));
            // The line break inside the reason must come out as a space. Left in, it would split
            // the TXFAIL line and the count of lines would be wrong.
            trace.WriteFailed("ttyS0", data.data(), c.length, c.written, 9600, "device\nerror");
        }
        std::vector<std::string> lines = TraceLines(path);
        ASSERT_FALSE(lines.empty());
        lines.erase(lines.begin()); // the port's line
        const std::string context = std::to_string(c.written) + " of " + std::to_string(c.length);
        ASSERT_EQ(c.expected.size(), lines.size()) << context << ::testing::PrintToString(lines);
        // Compared by their start, as the hex rows go on with a text column that the expected
        // strings leave out.
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(0u, WithoutTime(lines[i]).rfind(c.expected[i], 0)) << context << ": " << lines[i];
    }
}

TEST(WireTrace, ImageBlocksAreSummarisedUnlessEveryByteIsAsked)
{
    struct Case
    {
        int length;
        bool allData;
        bool summarised;
    };
    // The first two cases stand on either side of the limit: a block of exactly
    // WIRE_TRACE_BLOCK_MIN bytes is already summarised. With all data asked for, 1024 bytes give
    // 64 rows, 65 lines with the port's.
    const Case cases[] = {
        {WIRE_TRACE_BLOCK_MIN - 1, false, false},
        {WIRE_TRACE_BLOCK_MIN, false, true},
        {1024, false, true},
        {1024, true, false},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        const std::string path = dir / "trace.txt";
        std::vector<unsigned char> block(static_cast<size_t>(c.length));
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<unsigned char>(i * 7 + 3);
        {
            CWireTrace trace;
            ASSERT_TRUE(trace.Open(path, c.allData));
            trace.Sent("ttyS0", block.data(), c.length, 115200);
        }
        const std::vector<std::string> lines = TraceLines(path);
        const std::string context = std::to_string(c.length) + (c.allData ? " with all data" : "");
        ASSERT_GE(lines.size(), 2u) << context;
        // Index 0 is the PORT line. The const reference keeps the returned temporary alive to the
        // end of the loop body.
        const std::string& first = WithoutTime(lines[1]);
        if (c.summarised)
        {
            char summary[80];
            snprintf(summary, sizeof summary, "TX    115200  BLOCK %d bytes, CRC-32 %08x", c.length,
                     ReferenceCrc32(block.data(), block.size()));
            EXPECT_EQ(2u, lines.size()) << context;
            EXPECT_EQ(summary, first) << context;
        }
        else
        {
            // A burst line per 16 bytes after the port's line.
            EXPECT_EQ(1 + (block.size() + 15) / 16, lines.size()) << context;
            EXPECT_EQ(0u, first.rfind("TX    115200  03 0a 11 ", 0)) << first;
        }
    }
}

// A PORT line is due when the port differs from that of the line before, not when the direction
// changes: ttyS1 sends and then receives under one heading, and going back to ttyS0 names it
// again.
TEST(WireTrace, SeveralPortsOnOneTraceAreNamedWhereTheySwitch)
{
    TempDir dir;
    const std::string path = dir / "trace.txt";
    {
        CWireTrace trace;
        ASSERT_TRUE(trace.Open(path, false));
        trace.Sent("ttyS0", "A", 1, 9600);
        trace.Sent("ttyS1", "B", 1, 9600);
        trace.Received("ttyS1", "C", 1, 9600);
        trace.Received("ttyS0", "D", 1, 9600);
    }
    std::vector<std::string> lines = TraceLines(path);
    // Ten characters keep the kind of line and the start of the rate or port name. The port's
    // number is cut off, so the comparison is about where the PORT lines fall.
    for (std::string& line : lines)
        line = WithoutTime(line).substr(0, 10);
    const std::vector<std::string> expected = {"PORT  ttyS", "TX      96", "PORT  ttyS", "TX      96",
                                               "RX      96", "PORT  ttyS", "RX      96"};
    EXPECT_EQ(expected, lines);
}

TEST(WireTrace, EachPortGetsAFileOfItsOwn)
{
    const struct
    {
        const char* path;
        const char* port;
        const char* expected;
    } cases[] = {
        {"trace.txt", "ttyUSB0", "trace-ttyUSB0.txt"},
        {"/tmp/run/trace.txt", "/dev/ttyUSB1", "/tmp/run/trace-ttyUSB1.txt"},
        {"trace", "/dev/pts/3", "trace-pts_3"},
        {"trace.log", "COM3", "trace-COM3.log"},
        {"trace.log", "\\\\.\\COM12", "trace-COM12.log"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wxString(c.expected), WireTracePathForPort(c.path, c.port)) << c.path << " " << c.port;
}
} // namespace
