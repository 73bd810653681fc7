/*
 * Runs CComPort against a pseudo-terminal, with SerialTestPty playing the unit at the far end and
 * the test comparing bytes, return values and elapsed time. The tests go from reads and opening
 * through line settings and writes to a vanished peer and bytes still in flight. Where a read must
 * find data already there, WaitQueued comes first, since sending alone does not prove arrival.
 * Upper time limits are loose, enough to tell a prompt return from a hang on a slow machine, while
 * lower limits sit close to the requested wait.
 */
#include "serial/ComPort.h"
#include "run/UpgradeSetup.h"

#include "LogCapture.h"
#include "SerialTestPty.h"

#include <gtest/gtest.h>

#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <sys/file.h>

namespace
{
using Clock = std::chrono::steady_clock;

// The length is passed because the data may hold zero bytes, which would end a C string early.
std::string Bytes(const unsigned char* data, int count)
{
    return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
}

TEST(ComPortRead, TimeoutZeroTakesOnlyWhatIsAlreadyThere)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    unsigned char buffer[8];
    // Starting at -1 shows that Read itself reports 0 when nothing came.
    int count = -1;

    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(port.Read(buffer, 4, &count, 0));
    EXPECT_EQ(0, count);
    EXPECT_LT(MillisecondsSince(start), 900) << "a zero timeout must not wait";

    pty.Send("AB");
    ASSERT_TRUE(pty.WaitQueued(2));
    // Two of four bytes count as failure, yet they are delivered and counted. A caller has to look
    // at the count as well as the result.
    EXPECT_FALSE(port.Read(buffer, 4, &count, 0));
    ASSERT_EQ(2, count);
    EXPECT_EQ("AB", Bytes(buffer, count));
}

TEST(ComPortRead, ShortReadWaitsTheWholeTimeoutAndReportsTheCount)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 9600));
    // The explicit length matters: built from the literal alone, the string would stop at the
    // leading zero byte and be empty.
    pty.Send(std::string("\x00\xB0", 2));
    unsigned char buffer[256];
    int count = -1;

    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(port.Read(buffer, 256, &count, 1000));
    const long long elapsed = MillisecondsSince(start);
    ASSERT_EQ(2, count);
    EXPECT_EQ(std::string("\x00\xB0", 2), Bytes(buffer, count));
    // A short read may not give up early even though its bytes came at once; 995 leaves 5 ms of
    // slack under the 1000 ms timeout.
    EXPECT_GE(elapsed, 995);
    EXPECT_LT(elapsed, 5000);
}

TEST(ComPortRead, FullReadReturnsAsSoonAsAllBytesAreThere)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    // The data comes in two bursts, so one Read has to join them into a single result.
    pty.Play({{50, "01234"}, {200, "56789"}});
    unsigned char buffer[10];
    int count = -1;

    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(port.Read(buffer, 10, &count, 20000));
    // Half the timeout is far more than the bursts need, so passing this limit means that the read
    // ended on the tenth byte and not on its timer.
    EXPECT_LT(MillisecondsSince(start), 10000);
    ASSERT_EQ(10, count);
    EXPECT_EQ("0123456789", Bytes(buffer, count));
}

TEST(ComPortRead, TimeoutCountsFromTheCallNotBetweenBytes)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    // A byte every 150 ms for 6 s: a timer restarted by each byte would never expire.
    std::vector<SerialTestPty::Step> trickle(40, SerialTestPty::Step{150, "x"});
    pty.Play(trickle);
    unsigned char buffer[100];
    int count = -1;

    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(port.Read(buffer, 100, &count, 1000));
    const long long elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 995);
    EXPECT_LT(elapsed, 4000);
    // One byte every 150 ms gives about six within the 1000 ms timeout. A count of 40 would mean
    // that the read had followed the trickle to its end.
    EXPECT_GE(count, 1);
    EXPECT_LT(count, 40);
    pty.CloseMaster();
}

TEST(ComPortRead, EveryReadUsesItsOwnTimeout)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    // The long default must lose to the 100 ms given to Read; if it won, the read would take ten
    // seconds.
    ASSERT_TRUE(port.SetReadTimeout(10000));
    unsigned char byte;
    const Clock::time_point start = Clock::now();
    // The count pointer may be null when the caller needs only the result.
    EXPECT_FALSE(port.Read(&byte, 1, nullptr, 100));
    EXPECT_LT(MillisecondsSince(start), 5000);
}

TEST(ComPortExpect, TrueOnlyForAllBytesEqualInTime)
{
    struct Case
    {
        std::string sent;
        std::string expected;
        bool result;
    };
    // Extra bytes after a match do not spoil it: "OKOK" satisfies "OK". A missing byte fails once
    // the 200 ms have passed.
    const Case cases[] = {
        {"OK", "OK", true},
        {"OX", "OK", false},
        {"O", "OK", false},
        {"", "OK", false},
        {"OKOK", "OK", true},
    };
    for (const Case& c : cases)
    {
        SerialTestPty pty;
        CComPort port;
        ASSERT_TRUE(port.Open(pty.Name(), 115200));
        pty.Send(c.sent);
        // With everything queued beforehand, a false result comes from the content and not from
        // slow delivery.
        ASSERT_TRUE(pty.WaitQueued(static_cast<int>(c.sent.size())));
        EXPECT_EQ(c.result, port.Expect(c.expected.data(), static_cast<int>(c.expected.size()), 200))
            << "sent \"" << c.sent << "\"";
    }

    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 9600));
    pty.Send("\xB0\x70");
    // This call takes 0xB0 and leaves 0x70 in the queue, so the second call fails on a different
    // byte and not on a timeout.
    EXPECT_TRUE(port.ExpectByte(0xB0, 1000));
    EXPECT_FALSE(port.ExpectByte(0xB0, 1000));
}

TEST(ComPortOpen, PortHeldElsewhereDoesNotOpen)
{
    SerialTestPty pty;
    CComPort first;
    ASSERT_TRUE(first.Open(pty.Name(), 115200));

    CComPort second;
    EXPECT_FALSE(second.Open(pty.Name(), 115200));
    EXPECT_FALSE(second.IsOpen());
    // The holder is not disturbed by the refused open.
    ASSERT_TRUE(first.Write("x", 1));
    EXPECT_EQ("x", pty.Receive(1));

    first.Close();
    EXPECT_TRUE(second.Open(pty.Name(), 115200));
    second.Close();

    // Another program holding the device the way serial tools do.
    const int other = open(pty.Name().c_str(), O_RDWR | O_NOCTTY);
    // An flock lock belongs to the open file description, not to the process, so this separate
    // descriptor conflicts with the port just as another program's would. Closing it drops the
    // lock, and the last open can succeed.
    ASSERT_GE(other, 0);
    ASSERT_EQ(0, flock(other, LOCK_EX | LOCK_NB));
    EXPECT_FALSE(second.Open(pty.Name(), 115200));
    close(other);
    EXPECT_TRUE(second.Open(pty.Name(), 115200));
}

TEST(ComPortOpen, ExclusiveFlagLastsOnlyWhileOpen)
{
    SerialTestPty pty;
    CComPort port;
    int exclusive = -1;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    // The exclusive flag belongs to the terminal, so it can be read through the test's own
    // descriptor. That descriptor also keeps the device open after the port closes, so the flag
    // has to be cleared by Close and cannot vanish with the last user.
    ASSERT_EQ(0, ioctl(pty.Slave(), TIOCGEXCL, &exclusive));
    EXPECT_EQ(1, exclusive);
    port.Close();
    // Left set, it would keep every ordinary user out of the port until the device closes.
    ASSERT_EQ(0, ioctl(pty.Slave(), TIOCGEXCL, &exclusive));
    EXPECT_EQ(0, exclusive);
}

// A port without a low-latency setting (a pseudo-terminal refuses TIOCGSERIAL) opens as before,
// untouched and without a word in the log; the FTDI adapter's side is tested in tests/vm.
TEST(ComPortOpen, APortWithoutALatencySettingIsLeftAloneSilently)
{
    SerialTestPty pty;
    const serial_platform::LatencySetting untouched = serial_platform::RequestLowLatency(pty.Slave());
    EXPECT_FALSE(untouched.changed);

    // The capture starts after the direct request above, so it holds only what Open and Close
    // write.
    LogCapture log;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    EXPECT_TRUE(port.Close());
    for (const wxString& line : log.Lines())
        EXPECT_EQ(wxNOT_FOUND, line.Lower().Find("latency")) << line;
}

// What the unit sent while no program had the port (to a loader that died) is not read as an
// answer by the next one.
TEST(ComPortOpen, APortStartsWithoutWhatArrivedBeforeItWasOpened)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    port.Close();
    pty.Send("OKOK");
    // The bytes must be in the queue before the second open. If they came later they would count
    // as fresh input, and the test would check nothing.
    ASSERT_TRUE(pty.WaitQueued(4));
    ASSERT_TRUE(port.Open(pty.Name(), 9600));
    unsigned char buffer[8];
    int count = -1;
    EXPECT_FALSE(port.Read(buffer, 4, &count, 0));
    EXPECT_EQ(0, count);
    pty.Send("\xB0");
    ASSERT_TRUE(pty.WaitQueued(1));
    EXPECT_TRUE(port.ExpectByte(0xB0, 500)) << "what arrives after the open is read as before";
}

TEST(ComPortOpen, OpenReleasesThePreviousPortEvenWhenItFails)
{
    SerialTestPty a;
    SerialTestPty b;
    CComPort port;
    CComPort other;
    ASSERT_TRUE(port.Open(a.Name(), 9600));
    // Opening b on the same object lets go of a, which the other port can then take, while b is
    // now held.
    ASSERT_TRUE(port.Open(b.Name(), 9600));
    EXPECT_TRUE(other.Open(a.Name(), 9600));
    EXPECT_FALSE(other.Open(b.Name(), 9600));

    ASSERT_TRUE(other.Open(a.Name(), 9600)); // other lets go of b
    ASSERT_TRUE(port.Open(b.Name(), 9600));
    // A failed open still gives up b, so a caller cannot fall back on the port it had before the
    // attempt.
    EXPECT_FALSE(port.Open("/nonexistent/ttyK3XX", 9600));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(other.Open(b.Name(), 9600));
}

TEST(ComPortOpen, BareNameMeansADeviceInDev)
{
    SerialTestPty pty;
    // This is a starts-with test. It makes the substr(5) below valid, which turns a name such as
    // "/dev/pts/3" into "pts/3"; a bare name may therefore contain a slash.
    ASSERT_EQ(0u, pty.Name().rfind("/dev/", 0));
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name().substr(5), 115200)) << pty.Name();
    ASSERT_TRUE(port.WriteByte('k'));
    EXPECT_EQ("k", pty.Receive(1));
}

TEST(ComPortOpen, FailuresLeaveThePortClosedAndLogTheReason)
{
    LogCapture log;
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dirTemplate[] = "/tmp/k3xx-comport-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dirTemplate));
    const std::string plainFile = std::string(dirTemplate) + "/notaport";
    // An ordinary file can be opened but is not a terminal, which leads to a different failure
    // from a missing device.
    FILE* file = fopen(plainFile.c_str(), "w");
    ASSERT_NE(nullptr, file);
    fclose(file);

    CComPort port;
    EXPECT_FALSE(port.Open("ttyK3XXmissing", 9600));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.Open(plainFile, 9600));
    EXPECT_FALSE(port.IsOpen());
    // The message names the full path that was tried, although the caller gave only the bare name.
    EXPECT_TRUE(log.All().Contains("/dev/ttyK3XXmissing: no such device")) << log.All();
    EXPECT_TRUE(log.All().Contains(plainFile + ": not a serial port")) << log.All();

    // A device that opens but does not take the settings is closed again, not left held.
    SerialTestPty pty;
    // 12345 is not among the standard termios rates, so the device opens and only the settings
    // step fails. The other port's success below shows that nothing stayed held.
    EXPECT_FALSE(port.Open(pty.Name(), 12345));
    EXPECT_FALSE(port.IsOpen());
    CComPort other;
    EXPECT_TRUE(other.Open(pty.Name(), 115200));

    unlink(plainFile.c_str());
    rmdir(dirTemplate);
}

TEST(ComPortOpen, OwnersReleaseThePortWhenDestroyed)
{
    SerialTestPty pty;
    {
        // No Close is called here: the destructor at the end of the block has to release the
        // device.
        std::unique_ptr<CComPort> port(new CComPort);
        ASSERT_TRUE(port->Open(pty.Name(), 115200));
    }
    CComPort other;
    EXPECT_TRUE(other.Open(pty.Name(), 115200));
    other.Close();

    {
        CUpgradeSetup setup;
        EXPECT_EQ(nullptr, setup.m_session.m_port.get());
        setup.m_session.m_port = std::make_unique<CComPort>();
        ASSERT_TRUE(setup.m_session.m_port->Open(pty.Name(), 115200));
        // Comparing the pointer shows that Reset keeps the same port object, not merely an open
        // port of the same name. The device is let go only when the setup itself is destroyed.
        const CComPort* kept = setup.m_session.m_port.get();
        setup.Reset();
        EXPECT_EQ(kept, setup.m_session.m_port.get());
        EXPECT_TRUE(setup.m_session.m_port->IsOpen());
        EXPECT_FALSE(other.Open(pty.Name(), 115200));
    }
    EXPECT_TRUE(other.Open(pty.Name(), 115200));
}

TEST(ComPortClosed, EveryOperationFailsWithoutTouchingAnything)
{
    SerialTestPty pty;
    CComPort neverOpened;
    CComPort failedOpen;
    EXPECT_FALSE(failedOpen.Open("/nonexistent/ttyK3XX", 9600));

    // A port whose open failed has to behave exactly like one that was never opened.
    for (CComPort* port : {&neverOpened, &failedOpen})
    {
        // The preset values show what a failed call may change: the count becomes 0 and the line
        // is emptied, while the buffer keeps its bytes.
        unsigned char buffer[4] = {1, 2, 3, 4};
        int count = 7;
        wxString line = "old";
        EXPECT_FALSE(port->IsOpen());
        // Close is the exception among these calls: with nothing to close it reports success, so
        // cleanup code can call it without asking first.
        EXPECT_TRUE(port->Close());
        EXPECT_FALSE(port->Configure(9600));
        EXPECT_FALSE(port->SetBaudRate(115200));
        EXPECT_FALSE(port->SetReadTimeout(100));
        EXPECT_FALSE(port->Write(buffer, 4));
        EXPECT_FALSE(port->WriteByte(0x00));
        EXPECT_FALSE(port->Read(buffer, 4, &count, 0));
        EXPECT_EQ(0, count);
        EXPECT_EQ(1, buffer[0]);
        EXPECT_FALSE(port->Expect(buffer, 4, 0));
        EXPECT_FALSE(port->ExpectByte(0xB0, 0));
        EXPECT_FALSE(port->Purge());
        EXPECT_FALSE(port->PurgeInput());
        EXPECT_FALSE(port->SetBreak());
        EXPECT_FALSE(port->ClearBreak());
        EXPECT_FALSE(port->SendCommand("Main.Model?"));
        EXPECT_FALSE(port->ReadLine(line, 0));
        EXPECT_TRUE(line.empty());
        EXPECT_FALSE(port->WaitFor("^Main\\.Model=", true, 0));
    }

    // The pause is kept even when the break cannot be set, so callers' timing holds.
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(neverOpened.SendBreak(50));
    EXPECT_GE(MillisecondsSince(start), 49);
}

TEST(ComPortSettings, RawEightNoneOneAndOnlyTheRateChanges)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 9600));
    termios before;
    // Terminal settings belong to the device and not to one descriptor, so those made by the port
    // can be read through the test's own.
    ASSERT_EQ(0, tcgetattr(pty.Slave(), &before));
    EXPECT_EQ(B9600, cfgetospeed(&before));
    EXPECT_EQ(B9600, cfgetispeed(&before));
    EXPECT_EQ(static_cast<tcflag_t>(CS8), before.c_cflag & CSIZE);
    EXPECT_EQ(0u, before.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    EXPECT_NE(0u, before.c_cflag & CREAD);
    EXPECT_NE(0u, before.c_cflag & CLOCAL);
    // Each of these flags would change or swallow input. ICRNL, for example, turns a carriage
    // return into a newline, and IXON takes 0x11 and 0x13 as flow control.
    EXPECT_EQ(0u, before.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK));
    EXPECT_EQ(0u, before.c_oflag & OPOST);
    EXPECT_EQ(0u, before.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN));

    ASSERT_TRUE(port.SetBaudRate(115200));
    termios after;
    ASSERT_EQ(0, tcgetattr(pty.Slave(), &after));
    EXPECT_EQ(B115200, cfgetospeed(&after));
    EXPECT_EQ(B115200, cfgetispeed(&after));
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(before.c_oflag, after.c_oflag);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    // On Linux the speed bits share c_cflag with the character format, so they are masked out
    // before the comparison.
    EXPECT_EQ(before.c_cflag & ~CBAUD, after.c_cflag & ~CBAUD);

    // A refused rate on a port already open leaves it open, whereas the same rate given to Open
    // leaves it closed.
    EXPECT_FALSE(port.SetBaudRate(12345));
    EXPECT_TRUE(port.IsOpen());
}

TEST(ComPortSettings, EveryByteValuePassesUnchangedBothWays)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    // The full range includes the values a terminal treats specially unless it is in raw mode,
    // such as 0x03, 0x0D, 0x11 and 0x13.
    std::string all;
    for (int value = 0; value < 256; ++value)
        all += static_cast<char>(value);

    pty.Send(all);
    unsigned char buffer[256];
    int count = 0;
    ASSERT_TRUE(port.Read(buffer, 256, &count, 5000));
    EXPECT_EQ(all, Bytes(buffer, count));

    // The block begins with a zero byte, so it is sent by length; a write that stopped at a
    // terminator would send nothing.
    ASSERT_TRUE(port.Write(all.data(), 256));
    EXPECT_EQ(all, pty.Receive(256));
}

TEST(ComPortWrite, LargeBlockArrivesWhole)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    std::string block;
    // The first term repeats every 256 bytes and the second changes with each such block, so a
    // lost or repeated block shows up. Position 1 gives 7, and position 257 gives 7 ^ 1, which is
    // 6.
    for (int i = 0; i < 65536; ++i)
        block += static_cast<char>((i * 7) ^ (i >> 8));
    std::string received;
    // The reader has to run alongside the write: a pty that nobody empties fills up, and the write
    // could then wait for room until its deadline.
    std::thread reader([&] { received = pty.Receive(block.size(), 20000); });
    EXPECT_TRUE(port.Write(block.data(), static_cast<int>(block.size())));
    reader.join();
    // The join above comes first because the reader thread fills this string. Comparing inside
    // EXPECT_TRUE keeps a failure from printing 64 KB of data twice.
    EXPECT_TRUE(received == block) << "received " << received.size() << " bytes";
}

TEST(ComPortWrite, PeerThatStopsReadingFailsTheWriteWithinItsDeadline)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    // Nobody reads the other end: once the pty's buffers are full a write cannot finish.
    const std::string block(1024, 'x');
    // -1 means that no write has failed yet. The loop ends at the first failure, whose duration is
    // kept, or after 4096 blocks of 1024 bytes.
    long long failedWriteMs = -1;
    for (int i = 0; i < 4096 && failedWriteMs < 0; ++i)
    {
        const Clock::time_point start = Clock::now();
        if (!port.Write(block.data(), static_cast<int>(block.size())))
            failedWriteMs = MillisecondsSince(start);
    }
    ASSERT_GE(failedWriteMs, 0) << "4 MB went into a pty that nobody reads";
    // loose: tells a deadline (under two seconds here) from a hang
    EXPECT_LT(failedWriteMs, 20000);
    EXPECT_TRUE(port.IsOpen());

    // Room again: the port writes again.
    pty.Receive(1 << 20, 500);
    // The failed write has not spoiled the port: once the far end has been drained, the next write
    // goes through without a new open.
    EXPECT_TRUE(port.Write("A", 1));
}

TEST(ComPortLine, BreakAndPurgeWorkOnAPty)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    EXPECT_TRUE(port.SetBreak());
    EXPECT_TRUE(port.ClearBreak());
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(port.SendBreak(50));
    EXPECT_GE(MillisecondsSince(start), 49);

    pty.Send("stale reply\r");
    // Eleven characters and the carriage return make 12. All must have arrived before the purge,
    // or the rest would come in after it and be read as new.
    ASSERT_TRUE(pty.WaitQueued(12));
    EXPECT_TRUE(port.Purge());
    unsigned char buffer[16];
    int count = -1;
    EXPECT_FALSE(port.Read(buffer, 16, &count, 0));
    EXPECT_EQ(0, count);

    pty.Send("fresh");
    EXPECT_TRUE(port.Read(buffer, 5, &count, 5000));
    EXPECT_EQ("fresh", Bytes(buffer, count));

    // The input-only purge: what came in goes, what was written is not dropped.
    pty.ReportFlushes();
    pty.Send("stale reply\r");
    ASSERT_TRUE(pty.WaitQueued(12));
    ASSERT_TRUE(port.Write("\rMain.Power=On\r", 15));
    EXPECT_TRUE(port.PurgeInput());
    EXPECT_FALSE(port.Read(buffer, 16, &count, 0));
    EXPECT_EQ(0, count);
    EXPECT_EQ("\rMain.Power=On\r", pty.Receive(15, 1000));
    // In packet mode the master is told which queues were flushed. The exact comparison matters: a
    // purge that dropped output too would add TIOCPKT_FLUSHWRITE, even if the bytes had already
    // crossed and could still be received.
    EXPECT_EQ(TIOCPKT_FLUSHREAD, pty.Flushes());
}

TEST(ComPortVanished, ReadsAndWritesFailPromptly)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    // Closing the master hangs up the terminal, much as when an adapter is pulled out while its
    // port is open.
    pty.CloseMaster();

    unsigned char buffer[16];
    int count = -1;
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(port.Read(buffer, 16, &count, 10000));
    EXPECT_EQ(0, count);
    // The read ends well before its ten seconds, so a lost device is noticed at once and not
    // reported as a slow unit.
    EXPECT_LT(MillisecondsSince(start), 5000);

    start = Clock::now();
    wxString line;
    EXPECT_FALSE(port.ReadLine(line, 10000));
    EXPECT_FALSE(port.WaitFor("OK", true, 10000));
    // Both waits together have to fit in five seconds although each was given ten, so neither may
    // sit out its timeout.
    EXPECT_LT(MillisecondsSince(start), 5000);

    EXPECT_FALSE(port.Write("Main.Model?", 11));
    EXPECT_FALSE(port.SendCommand("Main.Model?"));
    // Losing the device does not close the port by itself; its owner still has to call Close.
    EXPECT_TRUE(port.IsOpen());
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

// ---- what is still on its way out ----

// The port's account of its writes: a pseudo-terminal takes the bytes at once and tells no queue,
// and nobody reads its far end here, so what is in flight is the port's own account: ten bits a
// byte at the bit rate, each write after the one before it.
TEST(ComPortInFlight, WrittenBytesLeaveAtTheBitRateOneWriteAfterTheOther)
{
    struct Case
    {
        int bitRate;
        std::vector<int> writes; // bytes of each write, one right after the other
        long long lineMs;        // all of them on the line
    };
    // The times follow from ten bits a byte: 480 bytes at 9600 take 4800 / 9600 s, or 500 ms. Two
    // writes of 2880 at 115200 also make 500 ms, but only if the second is added after the first.
    const Case cases[] = {
        {9600, {480}, 500},
        {115200, {2880, 2880}, 500},
        {19200, {960, 480, 480}, 1000},
        {57600, {}, 0},
    };
    for (const Case& c : cases)
    {
        SerialTestPty pty;
        CComPort port;
        ASSERT_TRUE(port.Open(pty.Name(), c.bitRate));
        // Taken before the first write, so the elapsed time below can only overstate how long
        // bytes have been leaving, which keeps the lower limits valid.
        const Clock::time_point start = Clock::now();
        unsigned long long total = 0;
        for (int bytes : c.writes)
        {
            const std::string data(static_cast<size_t>(bytes), 'x');
            ASSERT_TRUE(port.Write(data.data(), bytes));
            total += static_cast<unsigned long long>(bytes);
        }
        const unsigned long long inFlight = port.BytesInFlight();
        const int untilSent = port.MillisecondsUntilSent();
        // Read after both values and raised by one to cover the cut-off fraction of a millisecond.
        const long long elapsed = MillisecondsSince(start) + 1;
        EXPECT_EQ(total, port.BytesWritten()) << c.bitRate;
        EXPECT_LE(inFlight, total) << c.bitRate;
        // elapsed * bitRate / 10000 is the number of bytes that may have left. At 9600 and 10 ms
        // that is 9, so of 480 at least 470 must remain, with one allowed for rounding. The casts
        // keep the subtraction signed, as the limit can fall below zero.
        EXPECT_GE(static_cast<long long>(inFlight), static_cast<long long>(total) - elapsed * c.bitRate / 10000 - 1)
            << c.bitRate;
        EXPECT_LE(untilSent, c.lineMs + 1) << c.bitRate;
        EXPECT_GE(untilSent, c.lineMs - elapsed) << c.bitRate;

        // Half-way, about half is still to go (the writes began a moment after start).
        std::this_thread::sleep_until(start + std::chrono::milliseconds(c.lineMs / 2));
        // The allowance is a twentieth of the total and one byte: for 480 bytes, up to 265 may
        // remain at half time.
        EXPECT_LE(port.BytesInFlight(), total / 2 + total / 20 + 1) << c.bitRate;
        std::this_thread::sleep_until(start + std::chrono::milliseconds(c.lineMs + 50));
        EXPECT_EQ(0u, port.BytesInFlight()) << c.bitRate;
        EXPECT_EQ(0, port.MillisecondsUntilSent()) << c.bitRate;
        // The pty had the bytes long before the account reached zero, so this checks that none
        // were lost on the way.
        EXPECT_EQ(total, pty.Receive(total, 1000).size()) << c.bitRate;
    }
}

// A unit faster than the line (a simulator on a pseudo-terminal at full speed) has the bytes long
// before the account would let them leave; its answer tells the port so, and the next wait is
// not held up by bytes that have arrived.
TEST(ComPortInFlight, AnAnswerTellsThatWhatItAnswersHasArrived)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 9600));
    // ten seconds of line
    const std::string query(9599, 'x');
    // The unit answers only after it has the whole query and its carriage return, so the answer
    // proves that all 9600 bytes arrived.
    std::thread unit([&] {
        pty.Receive(query.size() + 1, 5000);
        pty.Send("Main.Model=K330\r");
    });
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(port.Write(query.data(), static_cast<int>(query.size())));
    ASSERT_TRUE(port.Write("\r", 1));
    // Confirms the starting point: the account still holds most of the ten seconds. Without this,
    // the zero checked later could have been reached by waiting alone.
    EXPECT_GT(port.MillisecondsUntilSent(), 5000);
    wxString line;
    EXPECT_TRUE(port.WaitForLine(line, "^Main\\.Model=", true, 500));
    unit.join();
    // Within five of the ten seconds the account could not have run down by itself, so the zeros
    // that follow must come from the answer.
    ASSERT_LT(MillisecondsSince(start), 5000) << "the unit answered too late to tell anything";
    EXPECT_EQ(0u, port.BytesInFlight());
    EXPECT_EQ(0, port.MillisecondsUntilSent());
    const Clock::time_point next = Clock::now();
    EXPECT_FALSE(port.ReadLine(line, 200));
    EXPECT_LT(MillisecondsSince(next), 2000) << "a wait held up by bytes that had arrived";
}

// A timeout of 0 takes what has come and waits for nothing, not even bytes still in flight; a
// purge drops what was written, so nothing of it is waited for.
TEST(ComPortInFlight, NoWaitForAZeroTimeoutNorForBytesPurged)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 9600));
    const std::string data(4800, 'x'); // five seconds of line
    ASSERT_TRUE(port.Write(data.data(), static_cast<int>(data.size())));
    unsigned char byte = 0;
    wxString line;
    // One clock covers all three zero-timeout calls; if any of them waited for the five seconds of
    // output, the limit would be passed.
    Clock::time_point start = Clock::now();
    EXPECT_FALSE(port.Read(&byte, 1, nullptr, 0));
    EXPECT_FALSE(port.ReadLine(line, 0));
    EXPECT_FALSE(port.WaitForLine(line, "OK", true, 0));
    EXPECT_LT(MillisecondsSince(start), 1000);

    EXPECT_TRUE(port.Purge());
    EXPECT_EQ(0u, port.BytesInFlight());
    start = Clock::now();
    // Once purged, a read with a real timeout takes its own 100 ms and not the five seconds the
    // dropped bytes would have needed.
    EXPECT_FALSE(port.Read(&byte, 1, nullptr, 100));
    EXPECT_LT(MillisecondsSince(start), 2000);
}
}
