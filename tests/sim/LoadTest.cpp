// One load per module through upgrade mode, as the loader drives it, against images of the test's own.
#include "SimHarness.h"

#include <cerrno>

using namespace simtest;

namespace {

class SimLoad : public testing::Test {
protected:
    TempDir dir;
    Firmware firmware{dir};

    // The main image as the loader sends it: 1024-byte blocks from the top of memory down.
    static Bytes TopDown(const Bytes& image)
    {
        Bytes wire;
        for (size_t end = image.size(); end > 0; end -= 1024)
            wire.insert(wire.end(), image.begin() + static_cast<long>(end - 1024), image.begin() + static_cast<long>(end));
        return wire;
    }
    static Bytes Word32(uint32_t v)
    {
        return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    }
    static void SendDspImage(Port& port, const std::vector<uint32_t>& words)
    {
        ASSERT_TRUE(port.Expect("OK", 3000));
        port.Write(Word32(static_cast<uint32_t>(words.size())));
        Bytes data;
        for (uint32_t w : words) {
            Bytes b = Word32(w);
            data.insert(data.end(), b.begin(), b.end());
        }
        port.Write(data);
    }
    // Sector CRCs as the GX40B board reports them; marks the sectors that differ from the image.
    std::vector<uint32_t> ReadSectorCrcs(Port& port)
    {
        std::vector<uint32_t> crcs;
        for (size_t s = 0; s < kSectorCount; ++s) {
            uint32_t crc = 0;
            if (!port.ReadWord32(crc, 5000))
                break;
            crcs.push_back(crc);
        }
        return crcs;
    }
    uint32_t SectorCrc(size_t s) const { return Crc32(firmware.gx40b.data() + s * kSectorSize, kSectorSize); }

    // A whole GX40B load; returns how many sectors were sent.
    size_t LoadGx40b(Port& port)
    {
        // The image's checksums beforehand: the board waits only its idle time for the map,
        // and 7 MiB of CRC take longer than that under a sanitizer.
        std::vector<uint32_t> wanted(kSectorCount);
        for (size_t s = 0; s < kSectorCount; ++s)
            wanted[s] = SectorCrc(s);
        EXPECT_TRUE(port.EnterLoader(kGx40bLoaderSize, "Main.Upgrade=GX40B"));
        port.WriteByte(0x00);
        std::vector<uint32_t> current = ReadSectorCrcs(port);
        EXPECT_EQ(current.size(), kSectorCount);
        Bytes map(kSectorCount, 0), data;
        for (size_t s = 0; s < current.size(); ++s)
            if (current[s] != wanted[s]) {
                map[s] = 1;
                data.insert(data.end(), firmware.gx40b.begin() + static_cast<long>(s * kSectorSize),
                            firmware.gx40b.begin() + static_cast<long>((s + 1) * kSectorSize));
            }
        port.Write(map);
        EXPECT_TRUE(port.Expect("OK", 10000));
        EXPECT_EQ(port.SendBlocks(data.data(), data.size(), 128, 64, 10000), data.size() / 128);
        std::vector<uint32_t> after = ReadSectorCrcs(port);
        EXPECT_EQ(after.size(), kSectorCount);
        for (size_t s = 0; s < after.size(); ++s)
            EXPECT_EQ(after[s], wanted[s]) << "sector " << s;
        return data.size() / kSectorSize;
    }
};

} // namespace

TEST_F(SimLoad, MainImageTopDownReportsCrcAndTheFlashAnswersAfterwards)
{
    Sim sim({"--firmware", dir.Path(), "--state", dir / "state", "--build", "K330_GX40B_XM"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    EXPECT_EQ(port.Query("Main.Version"), "v1.38");
    EXPECT_EQ(port.Query("Main.Build"), "K330_GX40B_XM");

    // The loader stamps its own configuration word; the manifest image still identifies the flash.
    Bytes image = firmware.main;
    image[kConfigOffset + 2] = 0x09;
    ASSERT_TRUE(port.EnterLoader(kMainLoaderSize, "Main.Upgrade=MCU"));
    const Bytes wire = TopDown(image);
    EXPECT_EQ(port.SendBlocks(wire.data(), wire.size(), 1024, 8, 10000), 192u);
    uint32_t crc = 0;
    ASSERT_TRUE(port.ReadWord32(crc, 10000));
    EXPECT_EQ(crc, Crc32(image.data(), image.size()));

    EXPECT_EQ(port.Query("Main.Version"), "v2.01");
    EXPECT_EQ(port.Query("Main.Build"), "K330_GX40B_DAB");
    EXPECT_EQ(port.Query("Video.Config"), "01000900");
    sim.Stop();
    EXPECT_EQ(StateSection(dir / "state", "main"), image);
}

// The PC's adapter pulled the moment the last main block landed: the loader's port hangs up
// before the unit answers that block, yet the unit has the whole image. It programs it, restarts
// on it from the factory settings, and answers at the link once the adapter is back.
TEST_F(SimLoad, AdapterPulledAsTheLastMainBlockLandedLeavesTheUnitOnItsNewImage)
{
    const std::string link = dir / "ttyLINK";
    Sim sim({"--firmware", dir.Path(), "--state", dir / "state", "--link", link, "--work-scale", "0", "--setting",
             "Main.Bass=7", "--unplug-after-main-block", "192", "--plug-back-ms", "500"});
    {
        Port port;
        ASSERT_TRUE(port.Open(link, B115200));
        // A second opening of the same port, never read: it only watches for the hang-up.
        const int watch = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_TRUE(port.EnterLoader(kMainLoaderSize, "Main.Upgrade=MCU"));
        const Bytes wire = TopDown(firmware.main);
        EXPECT_LT(port.SendBlocks(wire.data(), wire.size(), 1024, 8, 10000), 192u) << "the last block answered";

        pollfd hangUp{watch, 0, 0};
        ASSERT_EQ(poll(&hangUp, 1, 10000), 1);
        EXPECT_TRUE(hangUp.revents & POLLHUP);
        EXPECT_EQ(write(watch, "\r", 1), -1);
        EXPECT_EQ(errno, EIO);
        close(watch);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(link) && std::chrono::steady_clock::now() < deadline)
        usleep(20000);
    Port port;
    ASSERT_TRUE(port.Open(link, B115200));
    EXPECT_EQ(port.Query("Main.Version"), "v2.01");
    EXPECT_EQ(port.Query("Main.Bass"), "0");
    sim.Stop();
    EXPECT_EQ(StateSection(dir / "state", "main"), firmware.main);
}

TEST_F(SimLoad, DspImagesThenOneChecksumEachAfterTheProgrammingTime)
{
    Sim sim({"--firmware", dir.Path(), "--dsp-program-ms", "300"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    EXPECT_EQ(port.Query("DSP.Version"), "v1.04b");
    ASSERT_TRUE(port.EnterLoader(kDspLoaderSize, "Main.Upgrade=DSP"));
    port.WriteByte(0x03);
    SendDspImage(port, firmware.dspMaster);
    SendDspImage(port, firmware.dspSlave);
    const auto sent = std::chrono::steady_clock::now();
    uint32_t master = 0, slave = 0;
    ASSERT_TRUE(port.ReadWord32(master, 5000));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(200));
    ASSERT_TRUE(port.ReadWord32(slave, 5000));
    uint32_t sumMaster = 0, sumSlave = 0;
    for (uint32_t w : firmware.dspMaster)
        sumMaster += w;
    for (uint32_t w : firmware.dspSlave)
        sumSlave += w;
    EXPECT_EQ(master, sumMaster);
    EXPECT_EQ(slave, sumSlave);
    EXPECT_EQ(port.Query("DSP.Version"), "v5.05b");
}

TEST_F(SimLoad, DspImageWhoseWordsSumToZeroReportsABCD1234)
{
    Sim sim({"--dsp-program-ms", "0"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    ASSERT_TRUE(port.EnterLoader(kDspLoaderSize, "Main.Upgrade=DSP"));
    port.WriteByte(0x01);
    SendDspImage(port, {1, 0xFFFFFFFFu});
    uint32_t sum = 0;
    ASSERT_TRUE(port.ReadWord32(sum, 5000));
    EXPECT_EQ(sum, 0xABCD1234u);
    EXPECT_EQ(port.Query("DSP.Version"), "v0.99"); // content the manifest does not know
}

TEST_F(SimLoad, Gx40ProgramModeBlocksAndCrc)
{
    Sim sim({"--firmware", dir.Path(), "--video-board", "H400", "--model", "K310", "--work-scale", "0.1"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    EXPECT_EQ(port.Query("Video.Version"), "v1.01");
    ASSERT_TRUE(port.EnterLoader(kGx40LoaderSize, "Main.Upgrade=GX40"));
    port.WriteByte(0x00);
    ASSERT_TRUE(port.Expect("OK", 1000));
    EXPECT_EQ(port.SendBlocks(firmware.gx40.data(), firmware.gx40.size(), 128, 64, 10000), 4096u);
    uint32_t crc = 0;
    ASSERT_TRUE(port.ReadWord32(crc, 10000));
    EXPECT_EQ(crc, Crc32(firmware.gx40.data(), firmware.gx40.size()));
    EXPECT_EQ(port.Query("Video.Version"), "v3.02");
}

TEST_F(SimLoad, Gx40bSendsOnlyChangedSectorsAndNothingOnTheSecondLoad)
{
    {
        Sim sim({"--firmware", dir.Path(), "--state", dir / "state", "--work-scale", "0.05"});
        Port port;
        ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
        EXPECT_EQ(port.Query("Video.Version"), "v1.05");
        // The new board is erased, like the image's three blank sectors.
        EXPECT_EQ(LoadGx40b(port), kSectorCount - 3);
        EXPECT_EQ(port.Query("Video.Version"), "v4.06");
    }
    Sim again({"--firmware", dir.Path(), "--state", dir / "state", "--work-scale", "0.05"});
    Port port;
    ASSERT_TRUE(port.Open(again.PortPath(), B115200));
    EXPECT_EQ(port.Query("Video.Version"), "v4.06");
    EXPECT_EQ(LoadGx40b(port), 0u);
    again.Stop();
    EXPECT_EQ(StateSection(dir / "state", "gx40b"), firmware.gx40b);
}

TEST_F(SimLoad, LoaderForABoardThatIsNotFittedAnnouncesButNothingAnswers)
{
    Sim sim({"--video-board", "H450", "--loader-idle-ms", "300"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    ASSERT_TRUE(port.EnterLoader(kGx40LoaderSize, "Main.Upgrade=GX40"));
    port.WriteByte(0x00);
    EXPECT_TRUE(port.Quiet(1000));
    EXPECT_EQ(port.Query("Main.Model"), "K330"); // the firmware took over again
}

// The main loader erases the program memory before it answers the first block, and answers
// each block once it is programmed: the unit's own times, scaled, or a time given as it is.
TEST(SimWork, MainBlocksAreAnsweredOnlyOnceErasedAndProgrammed)
{
    struct Case {
        std::vector<std::string> options;
        int firstOkMs;  // at least
        int eighthOkMs; // at least
    };
    const Case cases[] = {
        {{}, 600 + 12, 600 + 8 * 12},
        {{"--work-scale", "0.5"}, 300 + 6, 300 + 8 * 6},
        {{"--work-scale", "0", "--main-block-ms", "100"}, 100, 800},
    };
    for (const Case& c : cases) {
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--loader-idle-ms", "300"});
        Sim sim(options);
        Port port;
        ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
        ASSERT_TRUE(port.EnterLoader(kMainLoaderSize, "Main.Upgrade=MCU"));
        const auto sent = std::chrono::steady_clock::now();
        port.Write(Bytes(8 * 1024, 0x5A));
        ASSERT_TRUE(port.Expect("OK", 5000));
        EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(c.firstOkMs)) << c.firstOkMs;
        for (int block = 2; block <= 8; ++block)
            ASSERT_TRUE(port.Expect("OK", 5000)) << block;
        EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(c.eighthOkMs)) << c.eighthOkMs;
    }
}

// Programs need a moment to start; bytes that arrive before are lost, as on a real unit: the
// loader program right behind "Main.Upgrade=OK", and a loader's first byte right behind its
// program, before the announcement.
TEST(SimStartUp, BytesBeforeAProgramHasStartedAreLost)
{
    Sim sim({"--loader-idle-ms", "1000"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    port.Command("Main.Upgrade=Boot");
    ASSERT_TRUE(port.WaitLine("Main.Upgrade=OK", 3000));
    port.Write(LoaderProgram(kDspLoaderSize));
    // the unit waits its idle time for a program, then its firmware listens again
    EXPECT_FALSE(port.WaitLine("Main.Upgrade=DSP", 1500));
    EXPECT_EQ(port.Query("Main.Model"), "K330");

    port.Command("Main.Upgrade=Boot");
    ASSERT_TRUE(port.WaitLine("Main.Upgrade=OK", 3000));
    usleep(100000);
    Bytes programAndMask = LoaderProgram(kDspLoaderSize);
    programAndMask.push_back(0x01);
    port.Write(programAndMask);
    ASSERT_TRUE(port.WaitLine("Main.Upgrade=DSP", 1000));
    EXPECT_TRUE(port.Read(2, 500).empty()) << "the image mask came before the loader listened";
    port.WriteByte(0x01);
    EXPECT_TRUE(port.Expect("OK", 1000));
}

// The GX40B board takes one byte a sector in its map, 00h or 01h, and nothing else: with any
// other byte it does not enter program mode, says why in the transcript, and the firmware
// listens again once the line is quiet.
TEST(SimGx40bMap, OnlyKeepOrProgramPerSectorIsTaken)
{
    struct Case {
        size_t sector;
        uint8_t mark;
        bool taken;
    };
    const Case cases[] = {{3, 0x01, true}, {0, 0x02, false}, {57, 0xFF, false}, {111, '1', false}};
    for (const Case& c : cases) {
        TempDir dir;
        Sim sim({"--work-scale", "0", "--loader-idle-ms", "300", "--transcript", dir / "transcript"});
        Port port;
        ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
        ASSERT_TRUE(port.EnterLoader(kGx40bLoaderSize, "Main.Upgrade=GX40B"));
        port.WriteByte(0x00);
        ASSERT_EQ(port.Read(kSectorCount * 4, 3000).size(), kSectorCount * 4);
        Bytes map(kSectorCount, 0x00);
        map[c.sector] = c.mark;
        port.Write(map);
        if (c.taken) {
            EXPECT_TRUE(port.Expect("OK", 1000)) << c.sector;
            continue;
        }
        EXPECT_TRUE(port.Read(2, 1000).empty()) << c.sector;
        EXPECT_EQ(port.Query("Main.Model"), "K330") << c.sector;
        sim.Stop();
        const Bytes transcript = ReadFileBytes(dir / "transcript");
        char note[64];
        std::snprintf(note, sizeof note, "sector map refused: sector %zu is %02Xh", c.sector, c.mark);
        EXPECT_NE(std::string(transcript.begin(), transcript.end()).find(note), std::string::npos) << note;
    }
}
