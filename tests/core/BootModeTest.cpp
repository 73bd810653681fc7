// The main image transfer, the boot ROM sync's pacing and the boot ROM path's answers that the
// simulator does not play (a short version, a missing echo of the bit-rate command, status bytes
// that did not come or say "not ready"), against a scripted unit on a pseudo-terminal.
#include "loaders/BootMode.h"
#include "loaders/MainImageTransfer.h"
#include "loaders/Transfer.h"
#include "loaders/UnitDetection.h"

#include "firmware/FirmwareData.h"
#include "firmware/UpgradeDataMCU.h"
#include "serial/ComPort.h"
#include "run/UpgradeSetup.h"

#include "LogCapture.h"
#include "SerialTestPty.h"
#include "TestLoadHost.h"
#include "TestTimings.h"
#include "ModuleResultPrinting.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace
{
using Clock = std::chrono::steady_clock;

// When a 00h was read, and the last moment before it that the line was seen empty: the byte came
// in between. The stand-in looks every couple of milliseconds, so the two are that close unless
// this machine held its thread up.
struct ZeroArrival
{
    Clock::time_point at;
    Clock::time_point notBefore;
};

// A boot ROM on the unit's end of the cable: notes when each 00h arrives, echoes B0h and answers
// 70h with "ready, ID checked".
class PacedBootRom
{
public:
    explicit PacedBootRom(SerialTestPty& pty) : m_pty(pty), m_thread([this] { Run(); }) {}
    ~PacedBootRom() { Stop(); }

    // Ends the boot ROM and hands over when each 00h arrived (read only after the join).
    std::vector<ZeroArrival> Stop()
    {
        if (m_thread.joinable())
        {
            m_stop = true;
            m_thread.join();
        }
        return m_zeros;
    }

private:
    void Run()
    {
        Clock::time_point lineEmpty = Clock::now();
        while (!m_stop)
        {
            const std::string got = m_pty.Receive(1, 2);
            const Clock::time_point at = Clock::now();
            if (got.empty())
            {
                lineEmpty = at;
                continue;
            }
            const unsigned char command = static_cast<unsigned char>(got[0]);
            if (command == 0x00)
                m_zeros.push_back({at, lineEmpty});
            else if (command == 0xB0)
                m_pty.Send("\xB0");
            else if (command == 0x70)
                m_pty.Send(std::string("\x80\x0C", 2));
        }
    }

    SerialTestPty& m_pty;
    std::vector<ZeroArrival> m_zeros;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A busy PC: pauses take real time, and one of them wakes up late.
class LateWakingHost : public TestLoadHost
{
public:
    LateWakingHost(unsigned latePause, unsigned lateMs) : m_latePause(latePause), m_lateMs(lateMs)
    {
        m_realPauses = true;
    }
    bool Pause(unsigned milliseconds) override
    {
        const bool going = TestLoadHost::Pause(milliseconds);
        if (++m_pauses == m_latePause)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_lateMs));
        return going;
    }

private:
    unsigned m_latePause;
    unsigned m_lateMs;
    unsigned m_pauses = 0;
};

// The boot ROM measures every 00h from the one before: 20 ms at least, however late the loader
// wakes. Detection sends the bytes to all ports at once; the boot-mode load re-syncs on its port.
TEST(BootRomSync, EveryZeroByteComesAtLeast20MsAfterTheOneBeforeAfterALateWakeUp)
{
    const unsigned LATE_MS = 70;
    const long long MIN_GAP_MS = 15; // 20 ms less scheduling jitter
    struct Case
    {
        const char* what;
        size_t ports;
        unsigned latePause; // the pause that wakes late: one between the 4th and the 5th 00h
        std::function<bool(std::vector<std::unique_ptr<SerialTestPty>>&, CLoadHost&)> sync;
    };
    const Case cases[] = {
        {"detection on two ports", 2, 5,
         [](std::vector<std::unique_ptr<SerialTestPty>>& ptys, CLoadHost& host) {
             wxArrayString names;
             for (const auto& pty : ptys)
                 names.Add(pty->Name());
             const std::vector<CFoundUnit> units = FindUnits(names, UnitSearch(), host);
             return units.size() == 1 && units[0].recoveryMode && units[0].portName == names[0];
         }},
        {"the boot-mode load's re-sync", 1, 4,
         [](std::vector<std::unique_ptr<SerialTestPty>>& ptys, CLoadHost& host) {
             CComPort port;
             return port.Open(ptys[0]->Name(), 115200) && SyncBootMode(port, host);
         }},
    };
    // The boot ROM's stand-in notes a byte when its thread reads it: on a busy machine that thread
    // can be late and read two bytes that arrived 20 ms apart at once, which the gap check allows
    // for by how late it read the first. A loader that sends bytes too close does so on every try
    // (the late wake-up is forced); other mishaps of a busy machine rarely come twice.
    const int TRIES = 3;
    for (const Case& c : cases)
    {
        std::string problems;
        for (int attempt = 1; attempt <= TRIES; ++attempt)
        {
            problems.clear();
            std::vector<std::unique_ptr<SerialTestPty>> ptys;
            std::vector<std::unique_ptr<PacedBootRom>> roms;
            for (size_t i = 0; i < c.ports; ++i)
            {
                ptys.push_back(std::make_unique<SerialTestPty>());
                roms.push_back(std::make_unique<PacedBootRom>(*ptys.back()));
            }
            LateWakingHost host(c.latePause, LATE_MS);
            LogCapture log;
            if (!c.sync(ptys, host))
                problems += std::string(c.what) + ": the sync failed\n" + log.Text() + "\n";
            for (size_t i = 0; i < c.ports; ++i)
            {
                const std::vector<ZeroArrival> zeros = roms[i]->Stop();
                if (zeros.size() != 16u)
                {
                    problems += std::string(c.what) + ", port " + std::to_string(i) + ": " +
                                std::to_string(zeros.size()) + " 00h bytes instead of 16\n";
                    continue;
                }
                long long longest = 0;
                for (size_t k = 1; k < zeros.size(); ++k)
                {
                    const auto ms = [](Clock::duration d) {
                        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
                    };
                    const long long gap = ms(zeros[k].at - zeros[k - 1].at);
                    // The byte before may have come earlier than it was read, by as much as
                    // its reader was late: only a gap short even then is the loader's.
                    const long long readLate = ms(zeros[k - 1].at - zeros[k - 1].notBefore);
                    if (gap + readLate < MIN_GAP_MS)
                        problems += std::string(c.what) + ", port " + std::to_string(i) + ": 00h number " +
                                    std::to_string(k + 1) + " came " + std::to_string(gap) +
                                    " ms after the one before\n";
                    longest = std::max(longest, gap);
                }
                if (longest < 20 + LATE_MS - 5)
                    problems += std::string(c.what) + ": the late wake-up fell into the train\n";
            }
            if (problems.empty())
                break;
        }
        EXPECT_EQ("", problems) << "in each of " << TRIES << " tries";
    }
}

// The unit's end of the cable for the later trains: counts the 00h bytes. As a boot ROM it echoes
// B0h only from the given train on (one that came out of reset while the first went out misses
// it) and then answers 70h; as a running unit it answers "Main.Model?".
class TrainCountingUnit
{
public:
    TrainCountingUnit(SerialTestPty& pty, int missedTrains, bool running)
        : m_pty(pty), m_missedTrains(missedTrains), m_running(running), m_thread([this] { Run(); })
    {
    }
    ~TrainCountingUnit() { Stop(); }

    // Ends the unit; the 00h bytes it got.
    int Stop()
    {
        if (m_thread.joinable())
        {
            m_stop = true;
            m_thread.join();
        }
        return m_zeros;
    }

private:
    void Run()
    {
        std::string line;
        int trains = 0;
        bool adjusted = false;
        while (!m_stop)
        {
            const std::string got = m_pty.Receive(1, 20);
            if (got.empty())
                continue;
            const unsigned char byte = static_cast<unsigned char>(got[0]);
            if (byte == 0x00)
                ++m_zeros;
            else if (m_running && byte != '\r')
                line += static_cast<char>(byte);
            else if (m_running)
            {
                if (line.find("Main.Model?") != std::string::npos)
                    m_pty.Send("Main.Model=K330\r");
                line.clear();
            }
            else if (byte == 0xB0 && ++trains > m_missedTrains)
            {
                adjusted = true;
                m_pty.Send("\xB0");
            }
            else if (byte == 0x70 && adjusted)
                m_pty.Send(std::string("\x80\x0C", 2));
        }
    }

    SerialTestPty& m_pty;
    const int m_missedTrains;
    const bool m_running;
    int m_zeros = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A boot ROM that missed a train waits for the next: detection gives the ports where nothing
// answered further rounds, the boot-mode load's re-sync further trains, three trains in all. A
// port that answered gets no second train.
TEST(BootRomSync, APortWithoutAnAnswerGetsTheTrainAgainThreeTimesInAll)
{
    struct Case
    {
        const char* what;
        bool detection; // else the boot-mode load's re-sync
        int missedTrains;
        bool running;
        bool found;
        int trains;
    };
    const Case cases[] = {
        {"detection: a boot ROM that missed the first train", true, 1, false, true, 2},
        {"detection: a boot ROM that missed two", true, 2, false, true, 3},
        {"detection: a boot ROM that takes no train", true, 3, false, false, 3},
        {"detection: a running unit", true, 0, true, true, 1},
        {"re-sync: a boot ROM that missed the first train", false, 1, false, true, 2},
        {"re-sync: a boot ROM that takes no train", false, 3, false, false, 3},
    };
    // The stand-in answers from a thread of its own: on a busy machine it can miss the moment
    // the loader reads, and then the loader rightly sends one more train. A loader that counts
    // its trains wrong does so on every try.
    const int TRIES = 3;
    for (const Case& c : cases)
    {
        std::string problem;
        for (int attempt = 1; attempt <= TRIES; ++attempt)
        {
            SerialTestPty pty;
            TrainCountingUnit unit(pty, c.missedTrains, c.running);
            TestLoadHost host;
            host.m_realPauses = true;
            LogCapture log;
            bool found = false;
            if (c.detection)
            {
                wxArrayString names;
                names.Add(pty.Name());
                const std::vector<CFoundUnit> units = FindUnits(names, UnitSearch(), host);
                found = units.size() == 1 && units[0].recoveryMode == !c.running;
            }
            else
            {
                CComPort port;
                found = port.Open(pty.Name(), 115200) && SyncBootMode(port, host);
            }
            const int zeros = unit.Stop();
            problem.clear();
            if (found != c.found)
                problem += found ? "found\n" : "not found\n";
            if (zeros != 16 * c.trains)
                problem += std::to_string(zeros) + " 00h bytes instead of " + std::to_string(16 * c.trains) + "\n";
            if (problem.empty())
                break;
            problem += log.Text();
        }
        EXPECT_EQ("", problem) << c.what << ", in each of " << TRIES << " tries";
    }
}

// A boot ROM whose answer to 70h is the given bytes, and laterMs after them one byte more (none
// when later is empty). It echoes B0h on every train.
class StatusAnsweringBootRom
{
public:
    StatusAnsweringBootRom(SerialTestPty& pty, std::string answer, int laterMs, std::string later)
        : m_pty(pty), m_answer(std::move(answer)), m_laterMs(laterMs), m_later(std::move(later)),
          m_thread([this] { Run(); })
    {
    }
    ~StatusAnsweringBootRom()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void Run()
    {
        while (!m_stop)
        {
            const std::string got = m_pty.Receive(1, 20);
            if (got.empty())
                continue;
            const unsigned char byte = static_cast<unsigned char>(got[0]);
            if (byte == 0xB0)
                m_pty.Send("\xB0");
            else if (byte == 0x70)
            {
                m_pty.Send(m_answer);
                if (m_later.empty())
                    continue;
                std::this_thread::sleep_for(std::chrono::milliseconds(m_laterMs));
                m_pty.Send(m_later);
            }
        }
    }

    SerialTestPty& m_pty;
    const std::string m_answer;
    const int m_laterMs;
    const std::string m_later;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The sync's read of the status ends on the boot ROM's two-byte answer: a byte that comes well
// after it is no part of it, while a byte right behind the two still tells a device that streams.
TEST(BootRomSync, TheStatusReadEndsOnTheTwoByteAnswer)
{
    const struct
    {
        const char* what;
        std::string answer;
        int laterMs;
        std::string later;
        bool ready;
    } cases[] = {
        {"80 0C alone", std::string("\x80\x0C", 2), 0, "", true},
        {"80 0C, and a byte 400 ms later", std::string("\x80\x0C", 2), 400, "\x55", true},
        {"80 0C 55 at once", std::string("\x80\x0C\x55", 3), 0, "", false},
        {"80, and 0C 300 ms later", "\x80", 300, "\x0C", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SerialTestPty pty;
        StatusAnsweringBootRom rom(pty, c.answer, c.laterMs, c.later);
        CComPort port;
        ASSERT_TRUE(port.Open(pty.Name(), 9600));
        TestLoadHost host;
        host.m_realPauses = true;
        LogCapture log;
        EXPECT_EQ(c.ready, SyncBootMode(port, host)) << log.Text();
    }
}

struct BootRomScript
{
    const char* what;
    std::string version;   // answer to FBh
    std::string echo;      // answer to B4h
    std::string status;    // answer to 70h
    const char* logLine;
};

TEST(BootMode, AnswersThatEndThePath)
{
    const BootRomScript cases[] = {
        {"status 80 04: the ID check failed", "VER.1.00", "\xB4", std::string("\x80\x04", 2),
         "read invalid boot loader status: 80 04"},
        {"status 00 0C: not ready", "VER.1.00", "\xB4", std::string("\x00\x0C", 2),
         "read invalid boot loader status: 00 0C"},
        {"one status byte", "VER.1.00", "\xB4", "\x80", "read invalid boot loader status: 80 --"},
        {"no status at all", "VER.1.00", "\xB4", "", "read invalid boot loader status: -- --"},
        {"a short version goes on", "VER.1", "\xB4", "", "could not determine Renesas boot loader version"},
        {"a version with unprintable bytes", std::string("V\x01R\xFF" "1.00", 8), "\xB4", "",
         "Renesas boot loader version: V\\x01R\\xFF1.00"},
        {"no echo of B4h", "VER.1.00", "", "", "error setting boot loader to 115200"},
    };
    for (const BootRomScript& c : cases)
    {
        SerialTestPty pty;
        CTestPort port;
        ASSERT_TRUE(port.Open(pty.Name(), 9600));
        TestLoadHost host;
        LogCapture log;
        std::thread rom([&] {
            for (int commands = 0; commands < 3;)
            {
                const std::string got = pty.Receive(1, 1500);
                if (got.empty())
                    return;
                const unsigned char command = static_cast<unsigned char>(got[0]);
                if (command == 0xFB)
                    pty.Send(c.version);
                else if (command == 0xB4)
                    pty.Send(c.echo);
                else if (command == 0x70)
                    pty.Send(c.status);
                else
                    continue;
                ++commands;
            }
        });
        EXPECT_EQ(ModuleResult::LoadError, LoadViaBootMode(port, host, nullptr, 0)) << c.what;
        rom.join();
        EXPECT_TRUE(log.Has(c.logLine)) << c.what << "\n" << log.Text();
        termios settings;
        ASSERT_EQ(0, tcgetattr(pty.Slave(), &settings));
        EXPECT_EQ(c.echo.empty() ? B9600 : B115200, cfgetospeed(&settings))
            << c.what << ": the port changes its rate only after the echo";
    }
}
} // namespace

namespace
{
// The image transfer itself, against a scripted main loader: the top block first, eight in
// flight, the ninth only after the first "OK", then the CRC-32.
TEST(ProgramImage, TopBlockFirstAndEightInFlight)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    TestLoadHost host;
    LogCapture log;
    CUpgradeDataMCU images;
    ASSERT_TRUE(images.SelectImage("K330_GX40B_DAB"));
    ASSERT_TRUE(images.SetConfigWord(0x12345678));
    const uint8_t* data = static_cast<const uint8_t*>(images.GetImageData(0));
    const std::string image(reinterpret_cast<const char*>(data), MCU_IMAGE_SIZE);

    std::string received;
    std::thread loader([&] {
        received = pty.Receive(MCU_IMAGE_SIZE, 1000);
        EXPECT_EQ(8u * 1024, received.size()) << "blocks sent before the first acknowledgement";
        pty.Send("OK");
        received += pty.Receive(MCU_IMAGE_SIZE, 500);
        EXPECT_EQ(9u * 1024, received.size()) << "one acknowledgement lets one more block go";
        for (int block = 1; block < 192; ++block)
            pty.Send("OK");
        received += pty.Receive(MCU_IMAGE_SIZE - received.size(), 5000);
        // the unit's CRC-32 over its memory as the blocks filled it
        std::string flash(MCU_IMAGE_SIZE, '\0');
        for (size_t k = 0; k * 1024 < received.size(); ++k)
            flash.replace(MCU_IMAGE_SIZE - 1024 * (k + 1), 1024, received, 1024 * k, 1024);
        const uint32_t crc = Crc32(flash.data(), flash.size());
        const char word[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
        pty.Send(std::string(word, 4));
    });
    EXPECT_EQ(ModuleResult::ProgramOk, ProgramImage(port, host, data, images.GetImageSize(0)));
    loader.join();
    ASSERT_EQ(MCU_IMAGE_SIZE, received.size());
    EXPECT_EQ(image.substr(0x2FC00, 1024), received.substr(0, 1024)) << "the block with the stamped word comes first";
    EXPECT_EQ(image.substr(0, 1024), received.substr(MCU_IMAGE_SIZE - 1024)) << "the bottom block comes last";
    EXPECT_TRUE(log.Has("program OK"));
    EXPECT_TRUE(log.Has("checksum OK"));
}

TEST(ProgramImage, NoImageChosenFailsOnTheMissingChecksum)
{
    SerialTestPty pty;
    CTestPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    TestLoadHost host;
    LogCapture log;
    EXPECT_EQ(ModuleResult::ChecksumError, ProgramImage(port, host, nullptr, MCU_IMAGE_SIZE));
    EXPECT_EQ("", pty.Receive(1, 100)) << "no block goes out";
    for (const char* line : {"program OK", "timeout reading checksum", "checksum error"})
        EXPECT_TRUE(log.Has(line)) << line << "\n" << log.Text();
}
} // namespace
