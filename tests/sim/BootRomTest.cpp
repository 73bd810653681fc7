// Recovery mode: the boot ROM's handshake at 9600 bit/s, the ID check and the download that
// starts the main loader.
#include "SimHarness.h"

#include <numeric>

using namespace simtest;

namespace {

Bytes IdCheck(const uint8_t* id)
{
    Bytes command(12);
    const uint8_t head[5] = {0xF5, 0xDF, 0xFF, 0x0F, 0x07}; // address 0FFFDFh LSB first, length 7
    std::copy(head, head + 5, command.begin());
    std::copy(id, id + 7, command.begin() + 5);
    return command;
}

Bytes Download(const Bytes& program, uint8_t checkAdjust)
{
    const uint8_t sum = static_cast<uint8_t>(std::accumulate(program.begin(), program.end(), 0u));
    Bytes command(4 + program.size());
    command[0] = 0xFA;
    command[1] = static_cast<uint8_t>(program.size()); // length LSB first
    command[2] = static_cast<uint8_t>(program.size() >> 8);
    command[3] = static_cast<uint8_t>(sum + checkAdjust);
    std::copy(program.begin(), program.end(), command.begin() + 4);
    return command;
}

Bytes Status(Port& port)
{
    port.WriteByte(0x70);
    return port.Read(2, 1000);
}

} // namespace

TEST(SimBootRom, HandshakeIdCheckDownloadAndMainLoad)
{
    TempDir dir;
    Firmware firmware(dir);
    Sim sim({"--firmware", dir.Path(), "--start-recovery", "--boot-version", "VER.2.05"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B9600));

    ASSERT_TRUE(port.AdjustBitRate());
    EXPECT_EQ(Status(port), (Bytes{0x80, 0x00}));
    port.WriteByte(0xFB);
    const Bytes version = port.Read(8, 1000);
    EXPECT_EQ(std::string(version.begin(), version.end()), "VER.2.05");

    port.WriteByte(0xB4);
    EXPECT_EQ(port.Read(1, 1000), Bytes{0xB4});
    ASSERT_TRUE(port.SetRate(B115200));

    const Bytes stage1 = Firmware::Pattern(165, 9);
    // Before the ID check passed, a download is refused.
    port.Write(Download(stage1, 0));
    const uint8_t wrongId[7] = {1, 2, 3, 4, 5, 6, 7};
    port.Write(IdCheck(wrongId));
    EXPECT_EQ(Status(port), (Bytes{0x80, 0x04}));
    port.Write(IdCheck(kIdCode));
    EXPECT_EQ(Status(port), (Bytes{0x80, 0x0C}));
    // A wrong check byte leaves the boot ROM listening.
    port.Write(Download(stage1, 1));
    EXPECT_EQ(Status(port), (Bytes{0x80, 0x0C}));

    port.Write(Download(stage1, 0));
    usleep(200000);
    port.Write(LoaderProgram(kMainLoaderSize));
    ASSERT_TRUE(port.WaitLine("Main.Upgrade=MCU", 1000));
    Bytes wire;
    for (size_t end = kMainSize; end > 0; end -= 1024)
        wire.insert(wire.end(), firmware.main.begin() + static_cast<long>(end - 1024),
                    firmware.main.begin() + static_cast<long>(end));
    EXPECT_EQ(port.SendBlocks(wire.data(), wire.size(), 1024, 8, 10000), 192u);
    uint32_t crc = 0;
    ASSERT_TRUE(port.ReadWord32(crc, 10000));
    EXPECT_EQ(crc, Crc32(firmware.main.data(), firmware.main.size()));

    // The unit now runs the firmware it was given.
    EXPECT_EQ(port.Query("Main.Version"), "v2.01");
}

// The boot ROM measures the 00h bytes: only sixteen of them, each at least 20 ms (less 5 ms of
// jitter) after the one before, and a B0h as far behind the last, adjust it. Until then it
// answers nothing at all, not even the status command.
TEST(SimBootRom, OnlyAPacedZeroTrainAdjustsTheBitRate)
{
    struct Case {
        const char* name;
        std::vector<int> gapsMs; // before each of the 16 zeros but the first, then before B0h
        bool echoed;
    };
    const auto paced = [](int gap) { return std::vector<int>(16, gap); };
    std::vector<int> oneBunched = paced(20);
    oneBunched[8] = 0; // the ninth zero right behind the eighth, as after a late wake-up
    std::vector<int> b0Bunched = paced(20);
    b0Bunched.back() = 0;
    std::vector<int> oneEarly = paced(20);
    // 6 ms after a byte that came just in time: the pair stays well short of two gaps even when
    // this machine's sleeps overrun, which a 20 + 12 ms pair did not under load.
    oneEarly[7] = 16;
    oneEarly[8] = 6;
    std::vector<int> oneHeldUp = paced(20);
    oneHeldUp[7] = 32; // one byte 12 ms late, as the kernel may hand it on
    oneHeldUp[8] = 8;
    const Case cases[] = {
        {"all in one write", paced(0), false},
        {"10 ms apart", paced(10), false},
        {"one zero bunched", oneBunched, false},
        {"one zero early", oneEarly, false},
        {"B0h right behind the last zero", b0Bunched, false},
        {"20 ms apart", paced(20), true},
        {"one zero held up", oneHeldUp, true},
    };
    for (const Case& c : cases) {
        Sim sim({"--start-recovery"});
        Port port;
        ASSERT_TRUE(port.Open(sim.PortPath(), B9600));
        port.WriteByte(0x70);
        EXPECT_TRUE(port.Read(2, 300).empty()) << c.name << ": the status before the adjustment";
        port.WriteByte(0x00);
        for (size_t i = 0; i < c.gapsMs.size(); ++i) {
            if (c.gapsMs[i] > 0)
                usleep(static_cast<useconds_t>(c.gapsMs[i]) * 1000);
            port.WriteByte(i + 1 < c.gapsMs.size() ? 0x00 : 0xB0);
        }
        const Bytes echo = port.Read(1, 500);
        EXPECT_EQ(c.echoed, echo == Bytes{0xB0}) << c.name;
        EXPECT_EQ(c.echoed, Status(port) == (Bytes{0x80, 0x00})) << c.name;
    }
}

// Once adjusted, a 00h where a command is due starts the adjustment again: a bunched re-sync
// leaves the boot ROM deaf until a paced one follows.
TEST(SimBootRom, AReSyncMustBePacedToo)
{
    Sim sim({"--start-recovery"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B9600));
    ASSERT_TRUE(port.AdjustBitRate());
    EXPECT_EQ(Status(port), (Bytes{0x80, 0x00}));
    EXPECT_FALSE(port.AdjustBitRate(0));
    port.WriteByte(0x70);
    EXPECT_TRUE(port.Read(2, 300).empty());
    EXPECT_TRUE(port.AdjustBitRate());
    EXPECT_EQ(Status(port), (Bytes{0x80, 0x00}));
}

// Bytes sent at 115200 bit/s reach a UART at 9600 garbled: a 00h is FFh there, so a paced train
// at the wrong rate adjusts nothing.
TEST(SimBootRom, DoesNotHearTheFastRateBeforeItWasSwitched)
{
    Sim sim({"--start-recovery"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    EXPECT_FALSE(port.AdjustBitRate());
    port.WriteByte(0x70);
    EXPECT_TRUE(port.Quiet(300));
    ASSERT_TRUE(port.SetRate(B9600));
    EXPECT_TRUE(port.AdjustBitRate());
    EXPECT_EQ(Status(port), (Bytes{0x80, 0x00}));
}

// The first-stage program starts a moment after its download: a loader program sent at once is
// lost, and the unit never announces the main loader.
TEST(SimBootRom, LoaderProgramSentBeforeTheFirstStageStartedIsLost)
{
    TempDir dir;
    Firmware firmware(dir);
    Sim sim({"--firmware", dir.Path(), "--start-recovery", "--loader-idle-ms", "300"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B9600));
    ASSERT_TRUE(port.AdjustBitRate());
    port.Write(IdCheck(kIdCode));
    EXPECT_EQ(Status(port), (Bytes{0x80, 0x0C}));
    Bytes both = Download(Firmware::Pattern(165, 9), 0);
    const Bytes program = LoaderProgram(kMainLoaderSize);
    both.insert(both.end(), program.begin(), program.end());
    port.Write(both);
    EXPECT_FALSE(port.WaitLine("Main.Upgrade=MCU", 1000));
}
