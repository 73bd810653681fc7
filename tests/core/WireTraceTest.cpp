// The wire trace as a port writes it: what crosses the line both ways in bursts, the port's own
// events, image blocks summarised or kept, and the per-port file names of k3xx-flash.
#include "serial/ComPort.h"
#include "serial/WireTrace.h"

#include "SerialTestPty.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// CRC-32 bit by bit (reflected 0xEDB88320), apart from the zlib the program uses.
uint32_t ReferenceCrc32(const unsigned char* data, size_t length)
{
    // Starting from all ones and complementing at the end is the usual CRC-32 framing, so the
    // result can stand beside the one the trace writes. Zero bytes give 0, since ~0xFFFFFFFF is 0.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
    {
        crc ^= data[i];
        // Each round shifts out the lowest bit and folds the polynomial in only when that bit was
        // 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Returns the entries without blank lines and '#' lines. A file that cannot be opened gives an
// empty list rather than an error, so callers check the size before they index.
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
    // Skips the padding in front of the time, then exactly one blank behind it: "   12 OPEN  9600"
    // becomes "OPEN  9600". Column padding further on survives and is part of what the tests
    // compare. A line with nothing after the time gives "".
    const size_t first = line.find_first_not_of(' ');
    const size_t after = line.find(' ', first);
    return after == std::string::npos ? "" : line.substr(after + 1);
}

// stoll skips the leading blanks and stops at the first character that is no digit, so the whole
// line can be passed in. It throws when the line does not begin with a number.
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
        // The trace is declared before the port, so the port that holds a pointer to it is
        // destroyed first. The scope ends both before the file is read.
        CWireTrace trace;
        ASSERT_TRUE(trace.Open(path, false));
        CComPort port;
        // Set before Open, because the PORT, OPEN and first PURGE entries are expected from Open
        // itself.
        port.SetTrace(&trace);
        ASSERT_TRUE(port.Open(pty.Name(), 9600));
        ASSERT_TRUE(port.SendCommand("Main.Model?"));
        EXPECT_EQ("\rMain.Model?\r", pty.Receive(13));
        // 27 bytes in one write: the trace shows them as one RX burst, 16 bytes on its first line
        // and 11 on the "+" line, although two ReadLine calls take them.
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
    // Fatal on a mismatch, because the loop below indexes both lists with the same i.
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

TEST(WireTrace, ImageBlocksAreSummarisedUnlessEveryByteIsAsked)
{
    struct Case
    {
        int length;
        bool allData;
        bool summarised;
    };
    // The first two rows sit on either side of the threshold: a block of exactly
    // WIRE_TRACE_BLOCK_MIN bytes is already summarised. The last two differ only in allData, which
    // overrides the summary.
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
            // rfind with position 0 is a prefix test. The pattern i * 7 + 3 begins 3, 10, 17,
            // hence 03 0a 11.
            EXPECT_EQ(0u, first.rfind("TX    115200  03 0a 11 ", 0)) << first;
        }
    }
}

TEST(WireTrace, SeveralPortsOnOneTraceAreNamedWhereTheySwitch)
{
    TempDir dir;
    const std::string path = dir / "trace.txt";
    {
        CWireTrace trace;
        ASSERT_TRUE(trace.Open(path, false));
        // B and C share one PORT line because the port stays the same; D needs a new one although
        // ttyS0 was named at the start.
        trace.Sent("ttyS0", "A", 1, 9600);
        trace.Sent("ttyS1", "B", 1, 9600);
        trace.Received("ttyS1", "C", 1, 9600);
        trace.Received("ttyS0", "D", 1, 9600);
    }
    std::vector<std::string> lines = TraceLines(path);
    // Ten characters keep the kind of entry and the start of its value, enough to compare the
    // sequence of entries.
    for (std::string& line : lines)
        line = WithoutTime(line).substr(0, 10);
    const std::vector<std::string> expected = {"PORT  ttyS", "TX      96", "PORT  ttyS", "TX      96",
                                               "RX      96", "PORT  ttyS", "RX      96"};
    EXPECT_EQ(expected, lines);
}

TEST(WireTrace, EachPortGetsAFileOfItsOwn)
{
    // The port name goes in before the extension, or at the end when there is none, and the
    // directory of the trace path stays. "/dev/" and "\\.\" prefixes are dropped, and a slash left
    // in the port name becomes an underscore so that it does not form a directory.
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
