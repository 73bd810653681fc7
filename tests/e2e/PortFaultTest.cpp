// The port against a unit that stops reading or goes away in the middle of an exchange: every
// write and read must come back within its own deadline, and the port must stay usable.
#include "SimHarness.h"

#include "serial/ComPort.h"
#include "TestTimings.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Writes 1024-byte blocks until one fails (at most maxBlocks); how many went through.
int BlocksWrittenBeforeFailure(CComPort& port, int maxBlocks, long long& failedWriteMs)
{
    const std::vector<unsigned char> block(1024, 0x5A);
    for (int i = 0; i < maxBlocks; ++i)
    {
        const Clock::time_point start = Clock::now();
        if (!port.Write(block.data(), static_cast<int>(block.size())))
        {
            failedWriteMs = MillisecondsSince(start);
            return i;
        }
    }
    return maxBlocks;
}

TEST(PortWriteDeadline, StoppedUnitFailsTheWriteInsteadOfHoldingIt)
{
    simtest::Sim sim({"--loader-idle-ms", "300"});
    ASSERT_FALSE(sim.PortPath().empty());
    CTestPort port;
    ASSERT_TRUE(port.Open(wxString::FromUTF8(sim.PortPath().c_str()), 115200));
    ASSERT_TRUE(port.SendCommand("Main.Model?"));
    ASSERT_TRUE(port.WaitFor("^Main\\.Model=", true, 5000));

    // The unit still holds the line open but reads nothing more: the pty's buffers fill up
    // and a write can no longer finish. 4 MB is far more than any pty buffers.
    sim.Signal(SIGSTOP);
    long long failedWriteMs = -1;
    const int written = BlocksWrittenBeforeFailure(port, 4096, failedWriteMs);
    EXPECT_LT(written, 4096) << "every write went through to a stopped unit";
    // a 1024-byte write at 115200 bit/s is given well under two seconds; the bound here only
    // tells a deadline from a hang on a busy machine
    EXPECT_GE(failedWriteMs, 0);
    EXPECT_LT(failedWriteMs, 20000);
    EXPECT_TRUE(port.IsOpen());
    // a unit that stops reading is not a port that went away
    EXPECT_FALSE(port.Lost());

    // Once the unit reads again, the same port carries an exchange again.
    sim.Signal(SIGCONT);
    EXPECT_TRUE(port.Purge());
    wxString line;
    bool answered = false;
    for (int attempt = 0; attempt < 10 && !answered; ++attempt)
    {
        ASSERT_TRUE(port.SendCommand("Main.Model?"));
        answered = port.WaitForLine(line, "^Main\\.Model=", true, 3000);
    }
    EXPECT_TRUE(answered);
}

TEST(PortWriteDeadline, VanishedUnitFailsWritesAndReadsPromptly)
{
    simtest::Sim sim({"--loader-idle-ms", "300"});
    ASSERT_FALSE(sim.PortPath().empty());
    CTestPort port;
    ASSERT_TRUE(port.Open(wxString::FromUTF8(sim.PortPath().c_str()), 115200));
    ASSERT_TRUE(port.SendCommand("Main.Model?"));
    ASSERT_TRUE(port.WaitFor("^Main\\.Model=", true, 5000));

    // The simulator killed outright, as a pulled USB adapter takes the device away.
    sim.Signal(SIGKILL);
    sim.Stop();
    const Clock::time_point start = Clock::now();
    long long failedWriteMs = -1;
    EXPECT_LT(BlocksWrittenBeforeFailure(port, 4096, failedWriteMs), 4096);
    wxString line;
    EXPECT_FALSE(port.ReadLine(line, 10000));
    EXPECT_LT(MillisecondsSince(start), 8000);
    // told apart from a timeout
    EXPECT_TRUE(port.Lost());
}

TEST(PortWriteDeadline, AReadOnAVanishedPortTellsItFromATimeout)
{
    simtest::Sim sim({});
    ASSERT_FALSE(sim.PortPath().empty());
    CTestPort port;
    ASSERT_TRUE(port.Open(wxString::FromUTF8(sim.PortPath().c_str()), 115200));
    unsigned char byte = 0;
    EXPECT_FALSE(port.Read(&byte, 1, nullptr, 100));
    EXPECT_FALSE(port.Lost()) << "a timeout taken for a lost port";
    sim.Stop();
    EXPECT_FALSE(port.Read(&byte, 1, nullptr, 5000));
    EXPECT_TRUE(port.Lost());
    EXPECT_EQ(wxString::FromUTF8(sim.PortPath().c_str()), port.Name());
    EXPECT_EQ(115200, port.LastBitRate());
}
}
