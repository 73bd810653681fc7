// CComPort on Windows against a null-modem pair of COM ports: K3XX_TEST_COM_PAIR names the
// port under test and its peer ("COM7,COM8"). tools/windows-test.sh makes the pair from two
// pseudo-terminals joined by socat and maps them to COM ports through wine's registry. Without
// the variable (on a Windows machine with no such cable) these tests are skipped.
#include "serial/ComPort.h"

#include <gtest/gtest.h>

#include <wx/utils.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{
struct PortPair
{
    wxString port;
    wxString peer;
};

bool PairFromEnvironment(PortPair& pair)
{
    const char* value = std::getenv("K3XX_TEST_COM_PAIR");
    if (value == nullptr)
        return false;
    const wxString text(value);
    pair.port = text.BeforeFirst(',');
    pair.peer = text.AfterFirst(',');
    return !pair.port.empty() && !pair.peer.empty();
}

class ComPortPair : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!PairFromEnvironment(m_names))
            GTEST_SKIP() << "K3XX_TEST_COM_PAIR is not set";
        ASSERT_TRUE(m_port.Open(m_names.port, 115200));
        ASSERT_TRUE(m_peer.Open(m_names.peer, 115200));
        // Whatever an earlier test left on the line.
        wxMilliSleep(50);
        m_port.Purge();
        m_peer.Purge();
    }

    void PeerSends(const std::string& bytes)
    {
        ASSERT_TRUE(m_peer.Write(bytes.data(), static_cast<int>(bytes.size())));
    }

    PortPair m_names;
    CComPort m_port;
    CComPort m_peer;
};

long long MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

TEST_F(ComPortPair, BytesCrossInBothDirectionsUnchanged)
{
    std::string all;
    for (int value = 0; value < 256; ++value)
        all += static_cast<char>(value);
    PeerSends(all);
    char received[256] = {};
    int count = 0;
    EXPECT_TRUE(m_port.Read(received, 256, &count, 5000));
    EXPECT_EQ(count, 256);
    EXPECT_EQ(std::memcmp(received, all.data(), 256), 0);

    ASSERT_TRUE(m_port.SendCommand("Main.Model?"));
    EXPECT_TRUE(m_peer.Expect("\rMain.Model?\r", 13, 5000));
}

TEST_F(ComPortPair, ReadWaitsForTheTotalTimeNotBetweenBytes)
{
    // The second byte comes long after the first: only the total timeout may end the read.
    std::thread unit([this] {
        m_peer.WriteByte('O');
        wxMilliSleep(400);
        m_peer.WriteByte('K');
    });
    char reply[2] = {};
    int count = 0;
    const bool complete = m_port.Read(reply, 2, &count, 5000);
    unit.join();
    EXPECT_TRUE(complete);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::string(reply, 2), "OK");
}

TEST_F(ComPortPair, ShortReadKeepsTheBytesAndTheirCount)
{
    PeerSends("ab");
    char buffer[256] = {};
    int count = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_port.Read(buffer, 256, &count, 1000));
    EXPECT_LT(MillisecondsSince(start), 20000); // ends by its timeout, not never
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::string(buffer, 2), "ab");

    // Timeout 0 takes what is there and returns at once.
    EXPECT_FALSE(m_port.Read(buffer, 4, &count, 0));
    EXPECT_EQ(count, 0);
    PeerSends("xyz");
    wxMilliSleep(300);
    EXPECT_FALSE(m_port.Read(buffer, 4, &count, 0));
    EXPECT_EQ(count, 3);
}

TEST_F(ComPortPair, ExpectFailsOnOtherBytesAndPurgeDropsWhatWasReceived)
{
    PeerSends("NG");
    EXPECT_FALSE(m_port.Expect("OK", 2, 2000));

    PeerSends("stale");
    wxMilliSleep(300);
    EXPECT_TRUE(m_port.Purge());
    PeerSends("OK");
    EXPECT_TRUE(m_port.Expect("OK", 2, 2000));
}

TEST_F(ComPortPair, RateChangesAndBreakKeepThePortWorking)
{
    EXPECT_TRUE(m_port.SetBaudRate(9600));
    EXPECT_TRUE(m_peer.SetBaudRate(9600));
    // wine passes a break to a pseudo-terminal as far as the system lets it; whether the peer
    // sees it is not asked here, only that the port stays usable.
    m_port.SendBreak(50);
    m_port.Purge();
    m_peer.Purge();
    PeerSends("\x06");
    EXPECT_TRUE(m_port.ExpectByte(0x06, 2000));
}

TEST_F(ComPortPair, ClosedPortFailsEveryOperation)
{
    ASSERT_TRUE(m_port.Close());
    EXPECT_FALSE(m_port.IsOpen());
    char byte = 0;
    int count = -1;
    EXPECT_FALSE(m_port.Read(&byte, 1, &count, 0));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(m_port.WriteByte(0));
    EXPECT_FALSE(m_port.Purge());
    EXPECT_FALSE(m_port.SetBreak());
    EXPECT_FALSE(m_port.ClearBreak());
    EXPECT_FALSE(m_port.SetBaudRate(9600));
    // And it opens again once released.
    EXPECT_TRUE(m_port.Open(m_names.port, 115200));
}
