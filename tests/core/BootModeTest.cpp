// The main image transfer, the boot ROM sync's pacing and the boot ROM path's answers that the
// simulator does not play (a short version, a missing echo of the bit-rate command, status bytes
// that did not come or say "not ready"), against a scripted unit on a pseudo-terminal.
#include "loaders/BootMode.h"
#include "loaders/MainLoad.h"
#include "loaders/Transfer.h"
#include "loaders/UnitDetection.h"

#include "firmware/FirmwareData.h"
#include "serial/ComPort.h"
#include "wizard/UpgradeSetup.h"

#include "SerialTestPty.h"
#include "TestLoadHost.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace
{
using Clock = std::chrono::steady_clock;

// A boot ROM on the unit's end of the cable: notes when each 00h arrives, echoes B0h and answers
// 70h with "ready, ID checked".
class PacedBootRom
{
public:
    explicit PacedBootRom(SerialTestPty& pty) : m_pty(pty), m_thread([this] { Run(); }) {}
    ~PacedBootRom() { Stop(); }

    // Ends the boot ROM and hands over when each 00h arrived (read only after the join).
    std::vector<Clock::time_point> Stop()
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
        while (!m_stop)
        {
            const std::string got = m_pty.Receive(1, 20);
            if (got.empty())
                continue;
            const Clock::time_point at = Clock::now();
            const unsigned char command = static_cast<unsigned char>(got[0]);
            if (command == 0x00)
                m_zeros.push_back(at);
            else if (command == 0xB0)
                m_pty.Send("\xB0");
            else if (command == 0x70)
                m_pty.Send(std::string("\x80\x0C", 2));
        }
    }

    SerialTestPty& m_pty;
    std::vector<Clock::time_point> m_zeros;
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
    // can be late and read two bytes that arrived 20 ms apart at once. A loader that sends bytes
    // too close does so on every try (the late wake-up is forced); a late reader rarely twice.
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
            TestLogCapture log;
            if (!c.sync(ptys, host))
                problems += std::string(c.what) + ": the sync failed\n" + log.Text() + "\n";
            for (size_t i = 0; i < c.ports; ++i)
            {
                const std::vector<Clock::time_point> zeros = roms[i]->Stop();
                if (zeros.size() != 16u)
                {
                    problems += std::string(c.what) + ", port " + std::to_string(i) + ": " +
                                std::to_string(zeros.size()) + " 00h bytes instead of 16\n";
                    continue;
                }
                long long longest = 0;
                for (size_t k = 1; k < zeros.size(); ++k)
                {
                    const long long gap =
                        std::chrono::duration_cast<std::chrono::milliseconds>(zeros[k] - zeros[k - 1]).count();
                    if (gap < MIN_GAP_MS)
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
        CComPort port;
        ASSERT_TRUE(port.Open(pty.Name(), 9600));
        TestLoadHost host;
        TestLogCapture log;
        CUpgradeSetup setup;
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
        EXPECT_FALSE(LoadViaBootMode(port, host, setup)) << c.what;
        rom.join();
        EXPECT_EQ("Error", setup.m_results[MODULE_MAIN]) << c.what;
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
    TestLogCapture log;
    CUpgradeSetup setup;
    ASSERT_TRUE(setup.m_mcuData.SelectImage("K330_GX40B_DAB"));
    ASSERT_TRUE(setup.m_mcuData.SetConfigWord(0x12345678));
    const uint8_t* data = static_cast<const uint8_t*>(setup.m_mcuData.GetImageData(0));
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
    EXPECT_TRUE(ProgramImage(port, host, setup));
    loader.join();
    ASSERT_EQ(MCU_IMAGE_SIZE, received.size());
    EXPECT_EQ(image.substr(0x2FC00, 1024), received.substr(0, 1024)) << "the block with the stamped word comes first";
    EXPECT_EQ(image.substr(0, 1024), received.substr(MCU_IMAGE_SIZE - 1024)) << "the bottom block comes last";
    EXPECT_EQ("Program OK", setup.m_results[MODULE_MAIN]);
    EXPECT_TRUE(log.Has("program OK"));
    EXPECT_TRUE(log.Has("checksum OK"));
}

TEST(ProgramImage, NoImageChosenFailsOnTheMissingChecksum)
{
    SerialTestPty pty;
    CComPort port;
    ASSERT_TRUE(port.Open(pty.Name(), 115200));
    TestLoadHost host;
    TestLogCapture log;
    CUpgradeSetup setup;
    EXPECT_FALSE(ProgramImage(port, host, setup));
    EXPECT_EQ("", pty.Receive(1, 100)) << "no block goes out";
    EXPECT_EQ("Checksum Error", setup.m_results[MODULE_MAIN]);
    for (const char* line : {"program OK", "timeout reading checksum", "checksum error"})
        EXPECT_TRUE(log.Has(line)) << line << "\n" << log.Text();
}
} // namespace
