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

    port.Write(Bytes(16, 0x00));
    port.WriteByte(0xB0);
    EXPECT_EQ(port.Read(1, 1000), Bytes{0xB0});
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

TEST(SimBootRom, DoesNotHearTheFastRateBeforeItWasSwitched)
{
    Sim sim({"--start-recovery"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    port.Write(Bytes(16, 0x00));
    port.WriteByte(0xB0);
    port.WriteByte(0x70);
    EXPECT_TRUE(port.Quiet(500));
    ASSERT_TRUE(port.SetRate(B9600));
    EXPECT_EQ(Status(port), (Bytes{0x80, 0x00}));
}
