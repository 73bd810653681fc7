// The boot ROM path's answers that the simulator does not play: a short version, a missing echo
// of the bit-rate command, status bytes that did not come or say "not ready". A scripted boot ROM
// on a pseudo-terminal answers each command byte.
#include "loaders/MainLoad.h"

#include "firmware/FirmwareData.h"
#include "serial/ComPort.h"
#include "wizard/UpgradeSetup.h"

#include "SerialTestPty.h"
#include "TestLoadHost.h"

#include <gtest/gtest.h>

#include <termios.h>

namespace
{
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
