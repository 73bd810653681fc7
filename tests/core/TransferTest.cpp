// The exchanges every module loader shares, against a scripted unit on a pseudo-terminal: the
// upgrade-mode handshake, blocks with their window and acknowledgements, 32-bit checksums, the
// link reset and the retry loop.
#include "loaders/Transfer.h"

#include "firmware/UpgradeDataDSP.h"
#include "loaders/DspLoad.h"
#include "loaders/BootMode.h"
#include "loaders/MainLoad.h"
#include "loaders/VideoLoad.h"
#include "serial/ComPort.h"
#include "serial/UnitProtocol.h"
#include "run/UpgradeSetup.h"

#include "LogCapture.h"
#include "SerialTestPty.h"
#include "TestLoadHost.h"
#include "TestTimings.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <numeric>

namespace
{
using Clock = std::chrono::steady_clock;

// Fills a buffer whose bytes depend on their position, so a lost, repeated or shifted byte shows
// up in a comparison. Since 31 is odd, 256 consecutive bytes hold 256 different values, after
// which the sequence repeats. Two neighbouring blocks of 128 bytes differ throughout: 128 * 31
// leaves 128 modulo 256, so byte 0 is 7 and byte 128 is 135.
std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>(i * 31 + 7);
    return data;
}

// The unit's loader taking blocks: reads what the port sends, cuts it into blocks of the sizes
// the sender should use, and after each complete block sends reply(block number, from 1). It
// notes everything it received.
class BlockPeer
{
public:
    BlockPeer(SerialTestPty& pty, std::vector<size_t> blockSizes, std::function<std::string(unsigned)> reply)
        : m_pty(pty), m_sizes(std::move(blockSizes)), m_reply(std::move(reply)), m_thread([this] { Run(); })
    {
    }
    // Stops the thread also when the test leaves the scope without calling Stop. Destroying a
    // std::thread that is still joinable would end the whole program.
    ~BlockPeer() { Stop(); }

    // Ends the unit's side and hands over everything it received: the thread writes the
    // record until it has ended, so it is read only after the join.
    std::string Stop()
    {
        // The check lets Stop run twice: the test calls it for the record, then the destructor
        // calls it again, when there is no thread left to join.
        if (m_thread.joinable())
        {
            m_stop = true;
            m_thread.join();
        }
        return m_received;
    }

private:
    // Runs on the peer's own thread. Blocks are found by counting bytes alone, so it does not
    // matter how the line splits them into reads: with sizes 128, 128, 44 the replies go out after
    // bytes 128, 256 and 300.
    void Run()
    {
        size_t block = 0;
        size_t inBlock = 0;
        while (!m_stop)
        {
            // The short wait brings the loop back to m_stop regularly, so that Stop does not hang
            // on a line that has gone quiet.
            const std::string part = m_pty.Receive(65536, 20);
            for (char c : part)
            {
                m_received += c;
                // Bytes beyond the last expected block are still recorded, so a sender that sends
                // too much is caught by the size comparison, but they get no reply.
                if (block >= m_sizes.size())
                    continue;
                if (++inBlock == m_sizes[block])
                {
                    // Counted up before the reply is asked for, which is why the reply functions
                    // see the first block as 1. The number then matches WireResult's index.
                    ++block;
                    inBlock = 0;
                    const std::string answer = m_reply(static_cast<unsigned>(block));
                    // The reply may be empty, which is how a case makes the unit fall silent.
                    m_pty.Send(answer);
                }
            }
        }
    }

    SerialTestPty& m_pty;
    std::vector<size_t> m_sizes;
    std::function<std::string(unsigned)> m_reply;
    std::string m_received;
    std::atomic<bool> m_stop{false};
    // Must stay the last member. Members are initialised in the order of their declaration, and
    // the thread starts Run at once, which uses all the fields above.
    std::thread m_thread;
};

// Cuts a length into full blocks and a shorter rest: 300 bytes in blocks of 128 give 128, 128, 44,
// and a length of 0 gives no blocks. The list serves both block orders, because the short block
// goes out last either way. The block size must not be 0, or the loop would not end.
std::vector<size_t> BlockSizes(size_t length, size_t block)
{
    std::vector<size_t> sizes;
    for (size_t position = 0; position < length; position += block)
        sizes.push_back(std::min(block, length - position));
    return sizes;
}

// The data as the unit should receive it: blocks from the start up, or from the top down with
// the short block (the bottom of the data) last.
std::string Wire(const std::vector<uint8_t>& data, size_t block, BlockOrder order)
{
    const std::string bytes(data.begin(), data.end());
    if (order == BlockOrder::FromStart)
        return bytes;
    std::string wire;
    // Takes full blocks off the end until less than one is left. With 300 bytes and blocks of 128
    // it appends bytes 172 to 299, then 44 to 171, then 0 to 43. Taking the smaller of end and
    // block keeps the unsigned subtraction from wrapping below zero at the last step.
    for (size_t end = bytes.size(); end > 0; end -= std::min(end, block))
        wire += bytes.substr(end - std::min(end, block), std::min(end, block));
    return wire;
}

// Runs each row of the table on a new port with a BlockPeer as the unit, then compares the result,
// the bytes that arrived, the progress reports and, for a bad reply, the log.
TEST(SendBlocks, AcknowledgementsAndTheirFaults)
{
    struct Case
    {
        const char* what;
        size_t length;
        size_t block;
        // In bytes, not blocks: a window of 512 holds four blocks of 128.
        size_t window;
        BlockOrder order;
        std::function<std::string(unsigned)> reply;
        WireStatus status;
        unsigned index;       // the block whose acknowledgement failed
        size_t bytesSent;     // what the unit got in all
    };
    const auto ok = [](unsigned) { return std::string("OK"); };
    // The expected byte counts follow from the window. With a window of 512, four blocks of 128 go
    // out at once and each "OK" lets one more go. If block 3 is refused, two acknowledgements came
    // before it, so 4 + 2 = 6 blocks are out. If the unit is silent from block 2 on, it is 4 + 1 =
    // 5. The 1000-byte cases fit into a window of 8192 whole, so all bytes are out before a fault
    // is noticed, even one at block 1.
    const Case cases[] = {
        {"nothing to send", 0, 128, 8192, BlockOrder::FromStart, ok, WireStatus::Ok, 0, 0},
        {"a short last block", 300, 128, 8192, BlockOrder::FromStart, ok, WireStatus::Ok, 0, 300},
        {"from the top down, the short block last", 300, 128, 8192, BlockOrder::FromTop, ok, WireStatus::Ok, 0,
         300},
        {"the main loader's blocks", 8 * 1024 + 1, 1024, 8192, BlockOrder::FromTop, ok, WireStatus::Ok, 0,
         8 * 1024 + 1},
        {"a window smaller than a block", 500, 128, 64, BlockOrder::FromStart, ok, WireStatus::Ok, 0, 500},
        {"NG refuses a block", 2000, 128, 512, BlockOrder::FromStart,
         [](unsigned b) { return std::string(b == 3 ? "NG" : "OK"); }, WireStatus::Refused, 3, 128 * 6},
        {"a unit that falls silent", 2000, 128, 512, BlockOrder::FromTop,
         [](unsigned b) { return std::string(b >= 2 ? "" : "OK"); }, WireStatus::Timeout, 2, 128 * 5},
        {"half an acknowledgement", 1000, 128, 8192, BlockOrder::FromStart,
         [](unsigned b) { return std::string(b == 8 ? "O" : "OK"); }, WireStatus::Timeout, 8, 1000},
        {"other bytes", 1000, 128, 8192, BlockOrder::FromStart,
         [](unsigned b) { return std::string(b == 1 ? "ok" : "OK"); }, WireStatus::BadReply, 1, 1000},
    };
    for (const Case& c : cases)
    {
        SerialTestPty pty;
        CComPort port;
        ASSERT_TRUE(port.Open(pty.Name(), 115200));
        TestLoadHost host;
        LogCapture log;
        const std::vector<uint8_t> data = Pattern(c.length);
        WireResult result;
        std::string received;
        {
            // Started before the sender, because SendBlocks waits for replies that only this
            // thread gives.
            BlockPeer peer(pty, BlockSizes(c.length, c.block), c.reply);
            // The 300 is the wait for an acknowledgement in milliseconds. It is kept short because
            // the timeout cases have to sit it out.
            result = SendBlocks(port, host, data.data(), data.size(), c.block, c.window, 300, c.order);
            // Gives the peer time to collect what is still in the pseudo-terminal. After a refusal
            // or a timeout SendBlocks returns without regard to whether the unit has read the last
            // blocks.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            received = peer.Stop();
        }
        EXPECT_EQ(c.status, result.status) << c.what;
        EXPECT_EQ(c.index, result.index) << c.what;
        EXPECT_EQ(c.bytesSent, received.size()) << c.what;
        const std::string wire = Wire(data, c.block, c.order);
        // Compares only as much as arrived, since a transfer that fails stops partway. The check
        // of the size above already settles how much that has to be.
        EXPECT_EQ(wire.substr(0, received.size()), received) << c.what << ": the blocks go out in order, unchanged";
        // An empty transfer is left out: it has no share to compute, and the bound below divides
        // by the length.
        if (c.status == WireStatus::Ok && c.length > 0)
        {
            // before each block and once all are acknowledged, the share that has left the PC:
            // from 0, never back, never ahead of the blocks handed over before it, whole at the end
            const std::vector<int> progress = host.Progress();
            const size_t blocks = BlockSizes(c.length, c.block).size();
            ASSERT_EQ(blocks + 1, progress.size()) << c.what;
            EXPECT_EQ(0, progress.front()) << c.what;
            EXPECT_EQ(100, progress.back()) << c.what;
            // Report i comes before block i + 1, when i blocks have been handed over, so it may
            // show at most their share. For 300 bytes in blocks of 128 the limits are 42 percent
            // for the second report and 85 percent for the third.
            for (size_t i = 1; i < blocks; ++i)
            {
                EXPECT_LE(progress[i - 1], progress[i]) << c.what;
                EXPECT_LE(progress[i], static_cast<int>(i * c.block * 100 / c.length)) << c.what;
            }
        }
        if (c.status == WireStatus::BadReply)
        {
            EXPECT_NE(std::string::npos, log.Text().find("unexpected acknowledgement: ok")) << log.Text();
        }
    }
}

// Plays the unit by hand instead of using BlockPeer, because the replies have to be held back
// until the blocks in flight are counted.
TEST(SendBlocks, KeepsAtMostTheWindowUnacknowledged)
{
    // 100 blocks of 128 bytes, window 8192: 64 go out at once, the 65th only after the first "OK".
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    TestLoadHost host;
    const std::vector<uint8_t> data = Pattern(100 * 128);

    std::thread unit([&] {
        // Asks for all 12800 bytes, so the count is limited by what the sender lets go and not by
        // the request. The read ends by its timeout, with the sender still waiting for the first
        // "OK".
        std::string got = pty.Receive(data.size(), 1500);
        EXPECT_EQ(64u * 128, got.size()) << "blocks in flight before the first acknowledgement";
        pty.Send("OK");
        got += pty.Receive(data.size(), 500);
        EXPECT_EQ(65u * 128, got.size()) << "one acknowledgement lets exactly one more block go";
        // With the one sent above this makes 100 acknowledgements, one for each block. They may
        // arrive in one run, so the sender has to take them two bytes at a time.
        for (int i = 0; i < 99; ++i)
            pty.Send("OK");
        got += pty.Receive(data.size() - got.size(), 3000);
        EXPECT_EQ(data.size(), got.size());
    });
    // The wait of 5000 ms has to be longer than the 1500 ms for which the unit stays silent at
    // first, or the transfer would end in a timeout.
    const WireResult result =
        SendBlocks(port, host, data.data(), data.size(), 128, 8192, 5000, BlockOrder::FromStart);
    unit.join();
    EXPECT_TRUE(result.Ok());
    // exactly as many acknowledgements read as blocks sent: a spare one stays unread
    pty.Send("OK");
    ASSERT_TRUE(pty.WaitQueued(2));
    unsigned char rest[2];
    EXPECT_TRUE(port.Read(rest, 2, nullptr, 100));
}

TEST(SendBlocks, StopsPromptlyWhenCancelledOrThePortGoesAway)
{
    // The same scene twice: once the host cancels, once the unit's end of the line disappears.
    // Both have to end the wait early, but with different results.
    for (const bool pulled : {false, true})
    {
        SerialTestPty pty;
        CComPort port;
        ASSERT_TRUE(port.Open(pty.Name(), 115200));
        TestLoadHost host;
        const std::vector<uint8_t> data = Pattern(20 * 1024);
        std::thread stopper([&] {
            // Eight blocks of 1024 fill the window. Once they have arrived the sender can only be
            // waiting for the first acknowledgement, which never comes.
            pty.Receive(8 * 1024, 2000);
            if (pulled)
                pty.CloseMaster();
            else
                host.Cancel();
        });
        const Clock::time_point start = Clock::now();
        const WireResult result =
            SendBlocks(port, host, data.data(), data.size(), 1024, 8192, 10000, BlockOrder::FromTop);
        stopper.join();
        EXPECT_EQ(pulled ? WireStatus::PortLost : WireStatus::Cancelled, result.status);
        // No block was acknowledged, so the one being waited for is the first, whichever way the
        // wait ended.
        EXPECT_EQ(1u, result.index);
        EXPECT_LT(MillisecondsSince(start), 5000) << "the 10 s acknowledgement wait was not cut short";
    }
}

// Plays both sides of the handshake: the firmware confirms the command, the sender then sends the
// program, and the program announces itself. The command and the program are recorded, so a failed
// case also shows how far the sender went.
TEST(DownloadLoader, UpgradeModeHandshake)
{
    struct Case
    {
        const char* what;
        std::vector<SerialTestPty::Step> confirmation; // the firmware's side after the command
        std::vector<SerialTestPty::Step> announcement; // the program's side after it arrived
        bool loaded;
        bool programSent;
    };
    // Lines that do not match, such as the echo of the command or an empty line, have to be passed
    // over, and case does not matter. The late line ends check that a line is put together from
    // pieces arriving hundreds of milliseconds apart. Without a confirmation the program must not
    // be sent; with a wrong or missing announcement it has already gone out, hence false and true.
    const Case cases[] = {
        {"confirmed and announced", {{0, "Main.Upgrade=OK\r"}}, {{0, "Main.Upgrade=MCU\r"}}, true, true},
        {"lower case, other lines first, CR LF",
         {{0, "\r\nMain.Upgrade=Boot\r\nmain.upgrade=ok\r\n"}},
         {{0, "Status=1\rmain.upgrade=mcu\r"}}, true, true},
        {"a line end that comes late on its own", {{0, "Main.Upgrade=OK"}, {400, "\r"}},
         {{0, "Main.Upgrade=M"}, {400, "CU"}, {300, "\r"}}, true, true},
        {"no confirmation", {{0, "Main.Upgrade=NG\r"}}, {}, false, false},
        {"another module announces itself", {{0, "Main.Upgrade=OK\r"}}, {{0, "Main.Upgrade=DSP\r"}}, false, true},
        {"the program never announces itself", {{0, "Main.Upgrade=OK\r"}}, {}, false, true},
    };
    const std::vector<uint8_t> program = Pattern(2683);
    for (const Case& c : cases)
    {
        SerialTestPty pty;
        CComPort port;
        ASSERT_TRUE(port.Open(pty.Name(), 115200));
        TestLoadHost host;
        LogCapture log;
        // Both strings are written by the unit's thread and read only after the join below.
        std::string command;
        std::string programSeen;
        std::thread unit([&] {
            // The command is 19 bytes long: the 17 characters of Main.Upgrade=Boot and a carriage
            // return on either side. Reading exactly that many leaves the program's bytes for the
            // next read.
            command = pty.Receive(19, 2000);
            for (const auto& step : c.confirmation)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(step.delayMs));
                pty.Send(step.bytes);
            }
            // In the case without a confirmation nothing comes, and this read waits out its
            // timeout and leaves the string empty, which is what the case expects.
            programSeen = pty.Receive(program.size(), 2000);
            for (const auto& step : c.announcement)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(step.delayMs));
                pty.Send(step.bytes);
            }
        });
        const bool loaded = DownloadLoader(port, host, program.data(), program.size(), "^Main\\.Upgrade=MCU$");
        unit.join();
        EXPECT_EQ("\rMain.Upgrade=Boot\r", command) << c.what;
        EXPECT_EQ(c.loaded, loaded) << c.what;
        EXPECT_EQ(c.programSent ? std::string(program.begin(), program.end()) : std::string(), programSeen) << c.what;
        EXPECT_TRUE(log.Has(c.loaded ? "download boot loader OK" : "download boot loader error")) << c.what << "\n"
                                                                                                  << log.Text();
    }
}

// The reader of lines must not take more than the announcement. A byte swallowed after the
// carriage return would leave three of the four checksum bytes, and ReadWord32 would time out.
TEST(DownloadLoader, LeavesWhatFollowsTheAnnouncementInThePort)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    TestLoadHost host;
    const std::vector<uint8_t> program = Pattern(100);
    std::thread unit([&] {
        pty.Receive(19, 2000);
        pty.Send("Main.Upgrade=OK\r");
        pty.Receive(program.size(), 2000);
        // The length covers the 19 bytes of the line with its carriage return and the four binary
        // bytes, sent in one go so that they are waiting together when the line is read.
        pty.Send(std::string("Main.Upgrade=GX40B\r\x12\x34\x56\x78", 23));
    });
    EXPECT_TRUE(DownloadLoader(port, host, program.data(), program.size(), "^Main\\.Upgrade=GX40B$"));
    unit.join();
    uint32_t word = 0;
    EXPECT_TRUE(ReadWord32(port, host, word, 1000).Ok());
    EXPECT_EQ(0x12345678u, word);
}

TEST(DownloadLoader, EndsPromptlyWhenCancelled)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    TestLoadHost host;
    std::thread stopper([&] {
        // Cancels only once the command has arrived, so the loader is waiting for a confirmation
        // that this unit never sends.
        pty.Receive(19, 2000);
        host.Cancel();
    });
    const uint8_t program[4] = {0, 0, 0, 0};
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(DownloadLoader(port, host, program, sizeof program, "^Main\\.Upgrade=MCU$"));
    stopper.join();
    EXPECT_LT(MillisecondsSince(start), 2000);
}

// Every wait for a reply line: the unit's echoes and status lines each give the answer the whole
// per-line wait again, and a unit that never stops talking ends the wait at the cap.
TEST(ReplyWaits, EachLineRestartsTheWaitUpToACap)
{
    // The lambdas below pass 400 as a literal, so this constant and those calls have to change
    // together.
    const int LINE_WAIT_MS = 400;
    const int CAP_MS = LINE_WAIT_MS * REPLY_WAIT_CAP_FACTOR;
    using Wait = std::function<bool(CComPort&, CLoadHost&)>;
    const struct
    {
        const char* name;
        Wait wait;
    } waits[] = {
        {"WaitForReply",
         [](CComPort& port, CLoadHost& host) { return WaitForReply(port, host, "^Main\\.Version=", 400).Ok(); }},
        {"WaitFor", [](CComPort& port, CLoadHost&) { return port.WaitFor("^Main\\.Version=", true, 400); }},
        {"QueryUnit", [](CComPort& port, CLoadHost&) { return !QueryUnit(port, "Main.Version", 400).empty(); }},
    };
    // A line every 100 ms keeps each wait of 400 ms from running out, so only the cap can end it.
    // The 30 lines make 3000 ms of talk, which has to last longer than CAP_MS for that to hold.
    std::vector<SerialTestPty::Step> chatter;
    for (int i = 0; i < 30; ++i)
        chatter.push_back({100, "Status=Idle\r"});
    const struct
    {
        const char* what;
        std::vector<SerialTestPty::Step> unit;
        bool answered;
        long long atLeastMs;
        long long belowMs;
    } cases[] = {
        {"a status line before the answer, 600 ms in all", {{300, "Status=Idle\r"}, {300, "Main.Version=v1.40\r"}},
         true, 550, CAP_MS},
        {"status lines every 100 ms and no answer", chatter, false, CAP_MS - 50, CAP_MS + 700},
    };
    for (const auto& w : waits)
    {
        for (const auto& c : cases)
        {
            SerialTestPty pty;
            CComPort port;
            ASSERT_TRUE(port.Open(pty.Name(), 115200));
            TestLoadHost host;
            // The script starts just before the clock does, so the measured time can be slightly
            // shorter than the script's delays. The lower limits leave 50 ms for that.
            pty.Play(c.unit);
            const Clock::time_point start = Clock::now();
            EXPECT_EQ(c.answered, w.wait(port, host)) << w.name << ": " << c.what;
            const long long elapsed = MillisecondsSince(start);
            EXPECT_GE(elapsed, c.atLeastMs) << w.name << ": " << c.what;
            EXPECT_LT(elapsed, c.belowMs) << w.name << ": " << c.what;
            pty.CloseMaster();
        }
    }
}

// Before each loader program the loaders drop what the unit sent earlier, but what was written to
// the unit just before still goes out.
TEST(LoaderStart, BytesWrittenBeforeThePurgeStillReachTheUnit)
{
    const std::string pending = "\rMain.Power=On\r";
    // The images are held here because the lambdas below capture them by reference. Their content
    // plays no part, as the load is cancelled after its first bytes.
    const std::vector<uint8_t> gx40(512 * 1024, 0xFF);
    const std::vector<uint8_t> gx40b(112 * 0x10000, 0xFF);
    const struct
    {
        const char* what;
        std::function<void(CComPort&, CLoadHost&)> load;
        std::string first; // what the loader itself sends first
    } loaders[] = {
        {"main", [](CComPort& port, CLoadHost& host) { LoadMainFirmware(port, host, nullptr, 0); },
         "\rMain.Upgrade=Boot\r"},
        {"DSP", [](CComPort& port, CLoadHost& host) {
             CUpgradeDataDSP images;
             ASSERT_TRUE(images.SelectBoard(0));
             LoadDspFirmware(port, host, images);
         }, "\rMain.Upgrade=Boot\r"},
        {"GX40", [&gx40](CComPort& port, CLoadHost& host) {
             LoadGx40Firmware(port, host, gx40.data(), gx40.size());
         }, "\rMain.Upgrade=Boot\r"},
        {"GX40B", [&gx40b](CComPort& port, CLoadHost& host) {
             LoadGx40bFirmware(port, host, gx40b.data(), gx40b.size());
         }, "\rMain.Upgrade=Boot\r"},
        {"boot-mode re-sync", [](CComPort& port, CLoadHost& host) { SyncBootMode(port, host); },
         std::string(16, '\0') + "\xB0"},
    };
    for (const auto& l : loaders)
    {
        SerialTestPty pty;
        CComPort port;
        ASSERT_TRUE(port.Open(pty.Name(), 115200));
        // Switched on before the loader starts, so that its purge is among the flushes reported.
        pty.ReportFlushes();
        TestLoadHost host;
        LogCapture log;
        std::string received;
        // The unit reads only once the loader has begun: the pending bytes are still in the line.
        std::thread unit([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Reads exactly what is expected: for the main loader 15 pending bytes and 19 of the
            // command. Had the purge dropped the pending bytes, the string would start with the
            // loader's own.
            received = pty.Receive(pending.size() + l.first.size(), 2000);
            // The unit never answers, so the loader is cancelled here instead of waiting for a
            // reply and going through its retries.
            host.Cancel();
        });
        ASSERT_TRUE(port.Write(pending.data(), static_cast<int>(pending.size())));
        l.load(port, host);
        unit.join();
        EXPECT_EQ(pending + l.first, received) << l.what;
        // The flags are compared for equality: a purge that also dropped the output would set the
        // flag for the other direction as well and fail here.
        EXPECT_EQ(TIOCPKT_FLUSHREAD, pty.Flushes()) << l.what << ": only what came in was dropped";
    }
}

// Reads the same bytes through both functions. ReadWord32 takes whatever four bytes come, while
// VerifyChecksum also compares them, so a different value is Ok for the first and BadReply for the
// second. Fewer than four bytes are a timeout for both.
TEST(Checksums, ReadWord32AndVerifyChecksum)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        uint32_t expected;
        WireStatus word;      // ReadWord32
        WireStatus verified;  // VerifyChecksum against expected
        const char* logLine;
    };
    const Case cases[] = {
        {"most significant byte first", std::string("\x12\x34\x56\x78", 4), 0x12345678u, WireStatus::Ok,
         WireStatus::Ok, ""},
        {"a different value", std::string("\xCB\xF4\x39\x26", 4), 0x12345678u, WireStatus::Ok,
         WireStatus::BadReply, "checksum from unit CBF43926, expected 12345678"},
        {"three bytes", std::string("\x12\x34\x56", 3), 0x12345678u, WireStatus::Timeout, WireStatus::Timeout,
         "timeout reading checksum"},
        {"nothing", "", 0, WireStatus::Timeout, WireStatus::Timeout, "timeout reading checksum"},
    };
    for (const Case& c : cases)
    {
        // Each function gets its own port, because reading consumes the bytes.
        for (const bool verify : {false, true})
        {
            SerialTestPty pty;
            CComPort port;
            ASSERT_TRUE(port.Open(pty.Name(), 115200));
            TestLoadHost host;
            LogCapture log;
            pty.Send(c.bytes);
            if (!verify)
            {
                uint32_t value = 0;
                EXPECT_EQ(c.word, ReadWord32(port, host, value, 300).status) << c.what;
                // Only a complete word is compared. The shorter strings have no four bytes to
                // index.
                if (c.word == WireStatus::Ok)
                {
                    // Puts the word together by hand, first byte highest: CB F4 39 26 becomes
                    // 0xCBF43926. The cast to uint8_t comes first because a plain char may be
                    // signed, and CB would then widen to a negative number and set all the upper
                    // bits.
                    EXPECT_EQ(uint32_t(uint8_t(c.bytes[0])) << 24 | uint32_t(uint8_t(c.bytes[1])) << 16
                                  | uint32_t(uint8_t(c.bytes[2])) << 8 | uint8_t(c.bytes[3]),
                              value)
                        << c.what;
                }
                continue;
            }
            EXPECT_EQ(c.verified, VerifyChecksum(port, host, c.expected, 300).status) << c.what;
            // An empty logLine means that nothing at all may be logged.
            if (*c.logLine)
                EXPECT_TRUE(log.Has(c.logLine)) << c.what << "\n" << log.Text();
            else
                EXPECT_EQ("", log.Text()) << c.what;
        }
    }
}

// The textbook bitwise CRC-32, to hold zlib's table form against.
uint32_t BitwiseCrc32(const uint8_t* data, size_t length)
{
    // Starting from all ones makes leading zero bytes count. With the inversion at the end an
    // empty input gives 0, the value the test below expects of Crc32.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
    {
        crc ^= data[i];
        // Works from the lowest bit up: each step shifts right and, if the bit shifted out was
        // set, applies the polynomial in its bit-reversed form.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

TEST(Checksums, Crc32IsTheZlibChecksum)
{
    // A null pointer is allowed as long as the length is 0.
    EXPECT_EQ(0u, Crc32(nullptr, 0));
    // This is the published check value of CRC-32 for the nine digits.
    EXPECT_EQ(0xCBF43926u, Crc32("123456789", 9));
    // Long runs of one value and a large patterned image, both well over 65536 bytes, so a length
    // cut to 16 bits would give a different checksum.
    const std::vector<uint8_t> erased(0x30000, 0xFF);
    EXPECT_EQ(BitwiseCrc32(erased.data(), erased.size()), Crc32(erased.data(), erased.size()));
    const std::vector<uint8_t> image = Pattern(0x700000);
    EXPECT_EQ(BitwiseCrc32(image.data(), image.size()), Crc32(image.data(), image.size()));
}

TEST(ReadBytes, ToldApartTimeoutAndAVanishedPort)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    TestLoadHost host;
    unsigned char buffer[4];
    // Starts at a value no read of four bytes can give, so the checks show that ReadBytes has set
    // it.
    size_t received = 99;
    pty.Send("AB");
    EXPECT_EQ(WireStatus::Timeout, ReadBytes(port, host, buffer, 4, 200, &received).status);
    // A timeout still reports the bytes that did arrive, here two of the four asked for.
    EXPECT_EQ(2u, received);
    pty.CloseMaster();
    EXPECT_EQ(WireStatus::PortLost, ReadBytes(port, host, buffer, 4, 200, &received).status);
    // The count is set anew by each call: after the lost port it is 0, not the 2 left from the
    // call before.
    EXPECT_EQ(0u, received);
}

TEST(ResetLink, BreakThenTwoSecondPause)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    TestLoadHost host;
    const Clock::time_point start = Clock::now();
    ResetLink(port, host);
    // The limit is 5 ms under the 50 ms to allow for the clock's granularity.
    EXPECT_GE(MillisecondsSince(start), 45) << "the break is held for 50 ms";
    EXPECT_EQ(std::vector<unsigned>{2000}, host.Pauses());

    // The pause is the port's table's: a table shortened for the tests shortens it, and only it.
    TestLoadHost shortened;
    port.SetTimings(UnitTimings{}.ScaledForTests(0.05));
    ResetLink(port, shortened);
    // Scaling 2000 ms by 0.05 alone would give 100 ms, so this value comes from the rules in
    // ScaledForTests and has to follow them if they change.
    EXPECT_EQ(std::vector<unsigned>{500}, shortened.Pauses());
}

TEST(LoadWithRetry, TheUsersAnswersDecide)
{
    struct Case
    {
        const char* what;
        // Also sets how many attempts are expected. One attempt too many makes at() throw, and one
        // too few fails the comparison of the count.
        std::vector<bool> attempts;          // each attempt's success
        std::deque<RetryChoice> answers;
        LoadOutcome outcome;
        std::vector<std::string> logLines;
    };
    const Case cases[] = {
        {"first attempt loads", {true}, {}, LoadOutcome::Loaded, {"attempt 1"}},
        {"skip after a failure", {false}, {RetryChoice::Skip}, LoadOutcome::Skipped,
         {"attempt 1", "skip step selected"}},
        {"terminate after a failure", {false}, {RetryChoice::Terminate}, LoadOutcome::Terminated,
         {"terminate selected"}},
        {"two retries, then loaded", {false, false, true}, {RetryChoice::Retry, RetryChoice::Retry},
         LoadOutcome::Loaded, {"attempt 1", "retry selected", "attempt 2", "attempt 3"}},
    };
    for (const Case& c : cases)
    {
        SerialTestPty pty;
        CComPort port;
        ASSERT_TRUE(port.Open(pty.Name(), 115200));
        TestLoadHost host;
        host.m_retryAnswers = c.answers;
        LogCapture log;
        size_t attempt = 0;
        const LoadOutcome outcome = LoadWithRetry(port, host, "DSP", [&] { return c.attempts.at(attempt++); });
        EXPECT_EQ(c.outcome, outcome) << c.what;
        EXPECT_EQ(c.attempts.size(), attempt) << c.what;
        // every attempt, good or bad, ends with the link reset; every failure asks once
        EXPECT_EQ(std::vector<unsigned>(c.attempts.size(), 2000), host.Pauses()) << c.what;
        // With two retries and then a success there are three attempts and three resets, but only
        // two questions: success ends the loop without asking.
        EXPECT_EQ(std::count(c.attempts.begin(), c.attempts.end(), false),
                  static_cast<long>(host.Questions().size()))
            << c.what;
        for (const std::string& line : c.logLines)
            EXPECT_TRUE(log.Has(line)) << c.what << ": " << line << "\n" << log.Text();
    }
}

TEST(LoadWithRetry, ACancelledLoadAsksNothing)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    TestLoadHost host;
    // The attempt fails and cancels at the same time. A failure would normally lead to a question,
    // but after a cancel the outcome is Terminated straight away.
    const LoadOutcome outcome = LoadWithRetry(port, host, "Video", [&] {
        host.Cancel();
        return false;
    });
    EXPECT_EQ(LoadOutcome::Terminated, outcome);
    EXPECT_TRUE(host.Questions().empty());
}

TEST(EscapeWireBytes, PrintableAsItIsTheRestEscaped)
{
    EXPECT_EQ("VER.1.00", EscapeWireBytes("VER.1.00", 8));
    // The length is passed because the data holds a zero byte. The backslash is escaped although
    // it is printable; otherwise a backslash sent by the unit could not be told from the start of
    // an escape.
    EXPECT_EQ("A\\x00\\xFF\\x5C\\x0D", EscapeWireBytes("A\0\xFF\\\r", 5));
}

// ---- waits that count what is still in flight ----

constexpr int SLOW_RATE = 9600;
// Half a second of line at SLOW_RATE, which a pseudo-terminal takes at once.
constexpr int HALF_SECOND_BYTES = 480;
// A byte takes ten bits on the line with its start and stop bit, so 480 bytes at 9600 baud take
// 4800 / 9600 = 0.5 s. All three values have to change together.
constexpr int HALF_SECOND_MS = 500;
// Has to be under 600 ms, the time at which the late answer comes, so that a wait counted from the
// write itself would miss it.
constexpr int ANSWER_TIMEOUT_MS = 400;

// Every wait for the unit's answer after a write counts its time from the moment the bytes have
// left the PC: a silent unit ends it no sooner than the line time and the timeout after the
// write, and an answer that comes after the timeout but within that time is taken.
TEST(AnswerWaits, EveryWaitStartsOnceWhatWasWrittenHasLeft)
{
    struct Wait
    {
        const char* what;
        std::string answer;
        std::function<bool(CComPort&, CLoadHost&)> wait;
    };
    const std::string line = "Main.Model=K330\r";
    // Each row calls one waiting function with the answer that satisfies it, so a function that
    // counts its time differently from the others fails under its own name.
    const Wait waits[] = {
        {"CComPort::Read", "A",
         [](CComPort& port, CLoadHost&) {
             unsigned char byte = 0;
             return port.Read(&byte, 1, nullptr, ANSWER_TIMEOUT_MS);
         }},
        {"CComPort::ReadLine", line,
         [](CComPort& port, CLoadHost&) {
             wxString text;
             return port.ReadLine(text, ANSWER_TIMEOUT_MS);
         }},
        {"CComPort::WaitForLine", line,
         [](CComPort& port, CLoadHost&) {
             wxString text;
             return port.WaitForLine(text, "^Main\\.Model=", true, ANSWER_TIMEOUT_MS);
         }},
        {"ReadBytes", "A",
         [](CComPort& port, CLoadHost& host) {
             unsigned char byte = 0;
             return ReadBytes(port, host, &byte, 1, ANSWER_TIMEOUT_MS).Ok();
         }},
        {"ReadAck", "OK", [](CComPort& port, CLoadHost& host) { return ReadAck(port, host, ANSWER_TIMEOUT_MS).Ok(); }},
        {"VerifyChecksum", "\x12\x34\x56\x78",
         [](CComPort& port, CLoadHost& host) { return VerifyChecksum(port, host, 0x12345678, ANSWER_TIMEOUT_MS).Ok(); }},
        {"WaitForReply", line,
         [](CComPort& port, CLoadHost& host) {
             return WaitForReply(port, host, "^Main\\.Model=", ANSWER_TIMEOUT_MS).Ok();
         }},
    };
    for (const Wait& w : waits)
    {
        // Silent first, to measure how long the wait lasts, then with an answer at 600 ms. That is
        // past the timeout of 400 ms, but before the 500 + 400 = 900 ms at which the wait may end.
        for (const bool answers : {false, true})
        {
            SerialTestPty pty;
            CComPort port;
            ASSERT_TRUE(port.Open(pty.Name(), SLOW_RATE));
            TestLoadHost host;
            LogCapture log;
            // after the timeout, but well before the line time and the timeout are over
            if (answers)
                pty.Play({{HALF_SECOND_MS + 100, w.answer}});
            const std::string data(HALF_SECOND_BYTES, 'x');
            // Taken before the write, as the line time starts to run with it.
            const Clock::time_point start = Clock::now();
            ASSERT_TRUE(port.Write(data.data(), HALF_SECOND_BYTES));
            const bool answered = w.wait(port, host);
            const long long elapsed = MillisecondsSince(start);
            EXPECT_EQ(answers, answered) << w.what << " after " << elapsed << " ms";
            if (!answers)
            {
                // The 2 ms allow for rounding. The upper limit is loose, so that a busy machine
                // does not fail the test.
                EXPECT_GE(elapsed, HALF_SECOND_MS + ANSWER_TIMEOUT_MS - 2) << w.what;
                EXPECT_LT(elapsed, HALF_SECOND_MS + ANSWER_TIMEOUT_MS + 3000) << w.what;
            }
        }
    }
}

// A pause the protocol prescribes after a write keeps its length and begins once the bytes have
// left: the host is asked first for the time until then, then for the prescribed pause.
TEST(AnswerWaits, APrescribedPauseBeginsOnceTheBytesHaveLeft)
{
    struct Case
    {
        const char* what;
        std::function<void(CComPort&, CLoadHost&)> pause;
        unsigned prescribedMs;
    };
    const Case cases[] = {
        {"the pause before a program starts", [](CComPort& port, CLoadHost& host) { PauseOnceSent(port, host, 200); },
         200},
        {"the link reset after an attempt", [](CComPort& port, CLoadHost& host) { ResetLink(port, host); }, 2000},
    };
    for (const Case& c : cases)
    {
        // Without a write there is nothing to wait for, and the host must be asked for the
        // prescribed pause alone, not for an extra pause of zero.
        for (const bool written : {false, true})
        {
            SerialTestPty pty;
            CComPort port;
            ASSERT_TRUE(port.Open(pty.Name(), SLOW_RATE));
            TestLoadHost host;
            const std::string data(HALF_SECOND_BYTES, 'x');
            if (written)
                ASSERT_TRUE(port.Write(data.data(), HALF_SECOND_BYTES));
            c.pause(port, host);
            const std::vector<unsigned> pauses = host.Pauses();
            if (!written)
            {
                EXPECT_EQ(std::vector<unsigned>{c.prescribedMs}, pauses) << c.what;
                continue;
            }
            ASSERT_EQ(2u, pauses.size()) << c.what;
            EXPECT_LE(pauses[0], static_cast<unsigned>(HALF_SECOND_MS + 1)) << c.what;
            // Some of the 500 ms has passed between the write and the request, so the first pause
            // may be up to 100 ms shorter. The prescribed one after it must be exact.
            EXPECT_GE(pauses[0], static_cast<unsigned>(HALF_SECOND_MS - 100)) << c.what;
            EXPECT_EQ(c.prescribedMs, pauses[1]) << c.what;
        }
    }
}

// The loader's host as a terminal uses it: when the bar moved and how many bytes it was told had
// left, each with its time.
class LineWatchingHost : public TestLoadHost
{
public:
    struct Report
    {
        Clock::time_point at;
        size_t bytes; // in all, for BytesSent; the share of the whole times its size, for the bar
    };

    explicit LineWatchingHost(size_t total) : m_total(total) {}

    void BytesSent(size_t count) override
    {
        // The count is what has left since the last call, so it is added up here to give a running
        // total that can be compared with the line.
        m_sent += count;
        m_bytes.push_back({Clock::now(), m_sent});
    }
    void SetProgress(int percent) override
    {
        TestLoadHost::SetProgress(percent);
        // Turns the percentage into bytes so that both lists can be held against the same limit:
        // 50 percent of 2048 is 1024. The division rounds down, and a negative percentage counts
        // as 0, since it would become a huge number as size_t.
        m_bar.push_back({Clock::now(), m_total * static_cast<size_t>(std::max(percent, 0)) / 100});
    }

    const size_t m_total;
    size_t m_sent = 0;
    std::vector<Report> m_bytes;
    std::vector<Report> m_bar;
};

// The unit takes each block at the line's pace and acknowledges it once its last byte can have
// come; the window of eight blocks goes into the pseudo-terminal at once. The bar and the bytes
// told for the rate follow what the line has carried, never what the port took.
TEST(SendBlocks, TheBarAndTheRateFollowTheLineNotThePort)
{
    const size_t block = 128;
    const size_t blocks = 16;
    const std::vector<uint8_t> data = Pattern(block * blocks);
    // Ten bits a byte at 9600 baud are 960 bytes a second, or 0.96 a millisecond, so the 2048
    // bytes of this test take about 2133 ms.
    const double bytesPerMs = SLOW_RATE / 10.0 / 1000.0;
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), SLOW_RATE));
    LineWatchingHost host(data.size());
    // The unit's pace and the checks at the end count from this same moment. It lies before the
    // first write, so the line is never reckoned to have carried less than it has.
    const Clock::time_point start = Clock::now();
    std::thread unit([&] {
        size_t got = 0;
        for (size_t k = 1; k <= blocks; ++k)
        {
            // The limit keeps the thread from looping for good if the sender stops early, which
            // would leave the join below waiting.
            const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(10);
            while (got < k * block && Clock::now() < giveUp)
                got += pty.Receive(k * block - got, 20).size();
            // The bytes reach the unit much sooner than a real line would bring them, so the
            // acknowledgement is held back: block 1 until 128 / 0.96 = 133 ms after the start,
            // block 16 until 2133 ms.
            std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long long>(k * block / bytesPerMs * 1000)));
            pty.Send("OK");
        }
    });
    const WireResult result = SendBlocks(port, host, data.data(), data.size(), block, 8 * block, 5000, BlockOrder::FromStart);
    unit.join();
    ASSERT_TRUE(result.Ok());
    EXPECT_EQ(data.size(), host.m_sent);
    // Ends the test here if there are no reports, because calling back() on an empty vector is
    // undefined.
    ASSERT_FALSE(host.m_bar.empty());
    EXPECT_EQ(data.size(), host.m_bar.back().bytes);
    for (const auto* reports : {&host.m_bytes, &host.m_bar})
    {
        size_t before = 0;
        for (const LineWatchingHost::Report& report : *reports)
        {
            // What the line can have carried by the time of the report: 192 bytes after 200 ms,
            // for example. A sender that reported the window as it went into the port would show
            // 1024 bytes almost at once. The extra byte below allows for rounding.
            const double carried = std::chrono::duration<double, std::milli>(report.at - start).count() * bytesPerMs;
            EXPECT_LE(static_cast<double>(report.bytes), carried + 1) << "ahead of the line";
            EXPECT_GE(report.bytes, before) << "moved back";
            before = report.bytes;
        }
    }
}
} // namespace
