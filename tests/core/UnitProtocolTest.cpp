/*
 * Plays the unit on the far end of a pseudo-terminal and checks how CComPort frames what it sends,
 * cuts what it receives into lines and waits for a matching one, and how QueryUnit builds a
 * question and its answer from these. Bytes travel from SerialTestPty through the port's receive
 * queue to ReadLine, on whose results the waits depend. Tables of cases open a fresh pty and port
 * for each input, while single scenarios share the UnitLink fixture. Timing tests leave wide
 * margins above the expected time and narrow ones below it, so a loaded machine does not fail
 * them.
 */
#include "serial/ComPort.h"
#include "serial/UnitProtocol.h"

#include "LogCapture.h"
#include "SerialTestPty.h"

#include <gtest/gtest.h>

#include <wx/log.h>

namespace
{
using Clock = std::chrono::steady_clock;

// Comparing UTF-8 bytes instead of wxString makes a mismatch print as text, and keeps characters
// above 0x7F distinct: U+00E9 becomes the two bytes C3 A9.
std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

// A port opened on a pty of its own. GoogleTest builds a new fixture for every test, so no byte
// left unread by one test reaches the next.
class UnitLink : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests can use m_port without
    // checking it again.
    void SetUp() override { ASSERT_TRUE(m_port.Open(m_pty.Name(), 115200)); }

    // The unit's bytes, already in the port's receive queue when the test reads.
    void Received(const std::string& bytes)
    {
        m_pty.Send(bytes);
        // Waiting for the full count means that a read with a short timeout tests the reading and
        // not the speed of delivery. A failed ASSERT leaves this helper but not the test that
        // called it.
        ASSERT_TRUE(m_pty.WaitQueued(static_cast<int>(bytes.size())));
    }

    // Declared before the port so that it is destroyed after it: the port closes while its pty
    // still exists.
    SerialTestPty m_pty;
    CComPort m_port;
};

// Text goes out as one byte per character, with an underscore for what 7 bits cannot hold: U+20AC
// is three bytes in UTF-8 but a single underscore here. 0x7F still fits and passes, a CR inside
// the text is left alone, and empty text still sends its framing.
TEST_F(UnitLink, SendCommandFramesSevenBitTextInCarriageReturns)
{
    struct Case
    {
        wxString text;
        bool leading;
        bool trailing;
        std::string wire;
    };
    const Case cases[] = {
        {"Main.Model?", true, true, "\rMain.Model?\r"},
        {"Main.Power=On", false, true, "Main.Power=On\r"},
        {"Main?", true, false, "\rMain?"},
        {"Main?\rDSP?", true, true, "\rMain?\rDSP?\r"},
        {"", true, true, "\r\r"},
        {wxString(L"Zone.Name=Caf\u00e9"), true, true, "\rZone.Name=Caf_\r"},
        {wxString(L"\u20ac\x7f\u0100"), false, false, "_\x7f_"},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(m_port.SendCommand(c.text, c.leading, c.trailing));
        EXPECT_EQ(c.wire, m_pty.Receive(c.wire.size(), 2000)) << Utf8(c.text);
    }
    // Each case reads exactly as many bytes as it expects, so a surplus byte would shift the case
    // after it; this read catches one left by the last case.
    EXPECT_EQ("", m_pty.Receive(1, 50)) << "nothing beyond the framed text";
}

struct LineCase
{
    const char* what;
    std::string input;
    int timeoutMs;
    // What successive ReadLine calls on the same input must give: the return value, then the text
    // left in the line.
    std::vector<std::pair<bool, wxString>> reads;
};

// Line ends in front of a line are skipped, so no run of them yields an empty line. In the first
// case the opening CR LF is passed over, K310 is read, and the second call finds just the closing
// LF and times out empty. Text without a line end gives false but is still handed over.
TEST(UnitLines, ReadLineSplitsOnAnyRunOfLineEnds)
{
    const LineCase cases[] = {
        {"reply framed by CR LF on both sides", "\r\nMain.Model=K310\r\n", 200,
         {{true, "Main.Model=K310"}, {false, ""}}},
        {"runs of CR and LF", "\r\r\n\nA\n\rB\r\r", 200, {{true, "A"}, {true, "B"}, {false, ""}}},
        {"LF alone ends a line", "Main.Serial=123\nx\r", 200, {{true, "Main.Serial=123"}, {true, "x"}}},
        {"unterminated last line", "Main.Version=v1.37", 200, {{false, "Main.Version=v1.37"}}},
        {"timeout 0 takes a complete line", "A\rB", 0, {{true, "A"}, {false, "B"}}},
        {"bytes above 0x7F keep their code", "Zone=Caf\xE9\xFF\r", 200,
         {{true, wxString(L"Zone=Caf\u00e9\u00ff")}}},
    };
    for (const LineCase& c : cases)
    {
        SerialTestPty pty;
        CComPort port;
        ASSERT_TRUE(port.Open(pty.Name(), 115200));
        pty.Send(c.input);
        // With timeout 0 ReadLine cannot wait for bytes on their way, so they must all be queued
        // before the first call.
        ASSERT_TRUE(pty.WaitQueued(static_cast<int>(c.input.size())));
        for (const auto& expected : c.reads)
        {
            // A value that must vanish: a read that gets nothing has to empty the line, not leave
            // the caller's old text in it.
            wxString line = "stale";
            EXPECT_EQ(expected.first, port.ReadLine(line, c.timeoutMs)) << c.what;
            EXPECT_EQ(Utf8(expected.second), Utf8(line)) << c.what;
        }
    }
}

TEST_F(UnitLink, ReadLineJoinsALineThatArrivesInPieces)
{
    // The CR comes about 300 ms after the start, so the read has to keep its partial text over two
    // gaps in which nothing arrives.
    m_pty.Play({{0, "Main.Mo"}, {150, "del=K"}, {150, "310\r"}});
    wxString line;
    EXPECT_TRUE(m_port.ReadLine(line, 5000));
    EXPECT_EQ("Main.Model=K310", Utf8(line));
}

TEST_F(UnitLink, ReadLineTimeoutBoundsTheWholeLine)
{
    // 40 bytes 100 ms apart: a timer restarted by each byte would run for 4 s.
    const std::string text = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    std::vector<SerialTestPty::Step> slow;
    for (char c : text)
        slow.push_back({100, std::string(1, c)});
    m_pty.Play(slow);
    wxString line;
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(m_port.ReadLine(line, 500));
    const long long elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 495);
    EXPECT_LT(elapsed, 3500);
    EXPECT_FALSE(line.empty());
    // The 40 letters are all different, so position 0 proves that the partial line is the true
    // beginning of what was sent, with no byte lost or swapped.
    EXPECT_EQ(0u, text.find(Utf8(line))) << Utf8(line);
    m_pty.CloseMaster();
}

// Here the queue hardly ever runs dry, so a read that looked at the clock just when no byte was
// waiting would not come back.
TEST_F(UnitLink, ReadLineReturnsFromAUnitThatStreamsWithoutLineEnds)
{
    m_pty.StartStreaming('A');
    wxString line;
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(m_port.ReadLine(line, 300));
    EXPECT_LT(MillisecondsSince(start), 5000);
    m_pty.StopStreaming();
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(wxString(line.length(), 'A'), line);
}

// A line has a bound: the longest taken comes whole, a longer one is refused with a log line, and
// the line after it is read as it stands (not the refused line's tail).
TEST_F(UnitLink, ALineOverTheBoundIsRefusedAndTheNextOneComesWhole)
{
    const std::string longest = "Source1.Name=" + std::string(LINE_LENGTH_MAX - 13, 'n');
    const std::string overlong = "Main.Model=" + std::string(LINE_LENGTH_MAX, 'x') + "Main.Serial=K3X0066666";
    m_pty.Play({{0, longest + "\r" + overlong + "\rMain.Model=K330\r"}});
    LogCapture log;
    wxString line;
    ASSERT_TRUE(m_port.ReadLine(line, 5000));
    EXPECT_EQ(Utf8(line), longest);
    EXPECT_FALSE(m_port.ReadLine(line, 5000));
    EXPECT_EQ(line.length(), LINE_LENGTH_MAX) << "what arrived up to the bound";
    // The overlong line has 11 + 65536 + 22 = 65569 bytes. Its last 33, past the bound, are eleven
    // x and then Main.Serial=K3X0066666, so a tail taken for a line of its own would pass for a
    // serial number.
    EXPECT_NE(log.Text().find("refused a line of 65569 bytes or more from the unit, longer than the 65536 taken: "
                              "Main.Model=xxx"),
              std::string::npos)
        << log.Text().substr(0, 300);
    ASSERT_TRUE(m_port.ReadLine(line, 5000));
    EXPECT_EQ(Utf8(line), "Main.Model=K330");
    m_pty.CloseMaster();
}

// Lines that do not match are dropped, and a match must be a finished line: Main.Model=K3 fits its
// pattern but has no line end, so the result is false with the text kept. When complete lines were
// all that came and none matched, the line ends up empty.
TEST(UnitLines, WaitForLineSkipsLinesUntilOneMatches)
{
    struct Case
    {
        std::string input;
        wxString pattern;
        bool ignoreCase;
        bool result;
        wxString line;
    };
    const Case cases[] = {
        {"Main.Model?\rMain.Model=K330\r", "^Main\\.Model=", true, true, "Main.Model=K330"},
        {"main.model=k330\r", "^Main\\.Model=", true, true, "main.model=k330"},
        {"main.model=k330\r", "^Main\\.Model=", false, false, ""},
        {"Main.Volume=-20\r", "Volume", true, true, "Main.Volume=-20"},
        {"Main.Upgrade=OK2\r", "^Main\\.Upgrade=OK$", true, false, ""},
        {"Status=1\rMain.Upgrade=OK\r", "^Main\\.Upgrade=OK$", true, true, "Main.Upgrade=OK"},
        {"Main.Upgrade=DSP\n", "^Main\\.Upgrade=(MCU|DSP)$", true, true, "Main.Upgrade=DSP"},
        {"Main.Upgrade=O", "^Main\\.Upgrade=OK$", true, false, "Main.Upgrade=O"},
        {"Main.Model=K3", "^Main\\.Model=", true, false, "Main.Model=K3"},
    };
    // All the input is queued beforehand, so not waiting at all must give the same results as
    // waiting.
    for (const int timeoutMs : {0, 200})
    {
        for (const Case& c : cases)
        {
            SerialTestPty pty;
            CComPort port;
            ASSERT_TRUE(port.Open(pty.Name(), 115200));
            pty.Send(c.input);
            ASSERT_TRUE(pty.WaitQueued(static_cast<int>(c.input.size())));
            wxString line = "stale";
            EXPECT_EQ(c.result, port.WaitForLine(line, c.pattern, c.ignoreCase, timeoutMs))
                << c.input << " / " << Utf8(c.pattern) << " / " << timeoutMs;
            EXPECT_EQ(Utf8(c.line), Utf8(line)) << c.input;
        }
    }
}

TEST_F(UnitLink, EveryLineGetsTheFullTimeoutAgain)
{
    // 900 ms in all, but never more than 300 ms without a complete line.
    m_pty.Play({{300, "Main.Upgrade=Boot\r"}, {300, "Status=1\r"}, {300, "Main.Upgrade=OK\r"}});
    const Clock::time_point start = Clock::now();
    // The first two lines do not match but restart the 600 ms. One limit for the whole wait would
    // give up at 600 ms, before the match at 900.
    EXPECT_TRUE(m_port.WaitFor("^Main\\.Upgrade=OK$", true, 600));
    EXPECT_GE(MillisecondsSince(start), 850);
}

TEST_F(UnitLink, WaitEndsAtTheFirstLineThatIsLate)
{
    m_pty.Play({{100, "Status=1\r"}, {900, "Main.Upgrade=OK\r"}});
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(m_port.WaitFor("^Main\\.Upgrade=OK$", true, 400));
    // The status line at 100 ms starts the 400 ms afresh, so the wait ends near 500; without the
    // restart it would end near 400 and fail here.
    EXPECT_GE(MillisecondsSince(start), 495);
}

TEST_F(UnitLink, BadPatternFailsQuietly)
{
    LogCapture capture;
    // A line is waiting, so the failure comes from the pattern and not from silence.
    Received("anything\r");
    wxString line;
    EXPECT_FALSE(m_port.WaitForLine(line, "(unclosed", true, 200));
    EXPECT_TRUE(capture.All().empty()) << Utf8(capture.All());
}

// The name must stand at the start of the line and be followed by an equals sign, in either case
// of letters and with its dot taken literally. The value is everything after the first equals
// sign, so a=b survives. Unlike WaitForLine, an answer without a line end counts, and an empty
// value looks the same as no answer.
TEST(UnitQuery, ReturnsTheValueOfTheMatchingReply)
{
    struct Case
    {
        std::string reply;
        wxString value;
    };
    const Case cases[] = {
        {"Main.Version=v1.40\r", "v1.40"},
        {"main.version=v1.40\r\n", "v1.40"},
        {"Main.Version?\rMain.Status=1\rMain.Version=v1.37\r", "v1.37"},
        {"Main.Version=v1.37", "v1.37"},
        {"Main.Version=a=b\r", "a=b"},
        {"Main.Version=v1.23 beta 4\r", "v1.23 beta 4"},
        {"MainXVersion=1\r", ""},
        {"Main.Version\r", ""},
        {"Main.Versions=1\r", ""},
        {" Main.Version=1\r", ""},
        {"Main.Power=On", ""},
        {"Main.Version=\r", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        SerialTestPty pty;
        CComPort port;
        ASSERT_TRUE(port.Open(pty.Name(), 115200));
        // The unit answers only once it has seen the whole question.
        std::thread unit([&] {
            const std::string question = "\rMain.Version?\r";
            EXPECT_EQ(question, pty.Receive(question.size(), 2000));
            pty.Send(c.reply);
        });
        EXPECT_EQ(Utf8(c.value), Utf8(QueryUnit(port, "Main.Version", 300))) << c.reply;
        // The thread uses pty and c by reference, so it has to end before this pass of the loop
        // does.
        unit.join();
    }
}

TEST(UnitQuery, MissingOrClosedPortGivesNoAnswer)
{
    CComPort port;
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(QueryUnit(port, "Main.Model", 500).empty());
    // The cast gives the null a pointer type, which selects the overload taking a pointer.
    EXPECT_TRUE(QueryUnit(static_cast<CComPort*>(nullptr), "Main.Model", 500).empty());
    EXPECT_LT(MillisecondsSince(start), 5000);
}
}
