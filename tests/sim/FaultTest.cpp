// Faults on request: each makes the unit misbehave in one way a loader must survive.
#include "SimHarness.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace simtest;

// The loader refuses block 3 and takes no more; once the blocks in flight have stopped
// coming, the firmware listens again.
TEST(SimFaults, BlockThreeAnsweredNgThenTheLoaderStops)
{
    Sim sim({"--fault-ack-ng", "3", "--video-board", "H400", "--loader-idle-ms", "300", "--work-scale", "0.1"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    ASSERT_TRUE(port.EnterLoader(kGx40LoaderSize, "Main.Upgrade=GX40"));
    port.WriteByte(0x00);
    ASSERT_TRUE(port.Expect("OK", 1000));
    port.Write(Bytes(8 * 128, 0x5A));
    const Bytes acks = port.Read(8, 1000);
    EXPECT_EQ(std::string(acks.begin(), acks.end()), "OKOKNG");
    EXPECT_TRUE(port.Quiet(500));
    EXPECT_EQ(port.Query("Main.Model"), "K330");
}

TEST(SimFaults, Gx40bStopsAfterFiftyCurrentSectorCrcsThenFirmwareResumes)
{
    Sim sim({"--fault-current-crcs", "50", "--loader-idle-ms", "300", "--work-scale", "0.1"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    ASSERT_TRUE(port.EnterLoader(kGx40bLoaderSize, "Main.Upgrade=GX40B"));
    port.WriteByte(0x00);
    EXPECT_EQ(port.Read(51 * 4, 2000).size(), 50u * 4);
    EXPECT_EQ(port.Query("Main.Model"), "K330");
}

// Neither video board confirms program mode: the GX40 after 00h, the GX40B after the sector map.
TEST(SimFaults, VideoBoardsDoNotConfirmProgramMode)
{
    for (const char* board : {"H400", "H450"}) {
        Sim sim({"--fault-no-program-mode", "--video-board", board, "--loader-idle-ms", "300", "--work-scale", "0.1"});
        Port port;
        ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
        const bool gx40 = std::string(board) == "H400";
        ASSERT_TRUE(port.EnterLoader(gx40 ? kGx40LoaderSize : kGx40bLoaderSize,
                                     gx40 ? "Main.Upgrade=GX40" : "Main.Upgrade=GX40B"));
        port.WriteByte(0x00);
        if (!gx40) {
            EXPECT_EQ(port.Read(kSectorCount * 4, 2000).size(), kSectorCount * 4);
            port.Write(Bytes(kSectorCount, 0));
        }
        EXPECT_TRUE(port.Read(2, 1000).empty()) << board;
        EXPECT_EQ(port.Query("Main.Model"), "K330") << board;
    }
}

TEST(SimFaults, WrongChecksumForTheSecondDspImageOnly)
{
    Sim sim({"--fault-checksum", "dsp:2", "--dsp-program-ms", "0"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    ASSERT_TRUE(port.EnterLoader(kDspLoaderSize, "Main.Upgrade=DSP"));
    port.WriteByte(0x03);
    for (int image = 0; image < 2; ++image) {
        ASSERT_TRUE(port.Expect("OK", 3000));
        port.Write(Bytes{0, 0, 0, 1, 0, 0, 0, 5}); // one word, 5
    }
    uint32_t first = 0, second = 0;
    ASSERT_TRUE(port.ReadWord32(first, 3000));
    ASSERT_TRUE(port.ReadWord32(second, 3000));
    EXPECT_EQ(first, 5u);
    EXPECT_NE(second, 5u);
}

TEST(SimFaults, UpgradeModeNotConfirmedOnlyForTheFirstLoad)
{
    Sim sim({"--fault-no-upgrade-confirm", "--fault-loads", "1"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    port.Command("Main.Upgrade=Boot");
    EXPECT_TRUE(port.Quiet(1000));
    port.Command("Main.Upgrade=Boot");
    EXPECT_EQ(port.ReadLine(3000), "Main.Upgrade=OK");
}

TEST(SimFaults, SettingsAreStoredButNotEchoed)
{
    Sim sim({"--fault-no-settings-echo"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    port.Command("Zone2.Volume=-5");
    EXPECT_TRUE(port.Quiet(300));
    EXPECT_EQ(port.Query("Zone2.Volume"), "-5");
}

TEST(SimFaults, SilentUnitAnswersNothing)
{
    Sim sim({"--fault-silent-after", "0"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    EXPECT_EQ(port.Query("Main.Model"), "<no answer>");
}

// A main load that stops half way leaves the flash incomplete: the unit answers nothing until it
// is power-cycled, and then it comes up in its boot ROM.
TEST(SimFaults, BrokenMainLoadThenPowerCycleComesUpInRecovery)
{
    Sim sim({"--loader-idle-ms", "300"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    ASSERT_TRUE(port.EnterLoader(kMainLoaderSize, "Main.Upgrade=MCU"));
    EXPECT_EQ(port.SendBlocks(Bytes(8 * 1024, 0).data(), 8 * 1024, 1024, 8, 5000), 8u);
    EXPECT_TRUE(port.Quiet(600));
    EXPECT_EQ(port.Query("Main.Model"), "<no answer>");

    sim.Signal(SIGUSR1);
    EXPECT_TRUE(port.SyncBootRom());
}

TEST(SimFaults, EarlierFamilyModelAfterAPowerCycle)
{
    Sim sim({"--fault-k210-after-cycle"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    EXPECT_EQ(port.Query("Main.Model"), "K330");
    sim.Signal(SIGUSR1);
    usleep(300000); // the power cycle discards what the unit had not read yet
    EXPECT_EQ(port.Query("Main.Model"), "K210");
}

TEST(SimFaults, PowerCycleIntoRecoveryFromAControlFile)
{
    TempDir dir;
    Sim sim({"--control", dir / "control"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    EXPECT_EQ(port.Query("Main.Model"), "K330");
    WriteFile(dir / "control", Bytes{'r', 'e', 'c', 'o', 'v', 'e', 'r', 'y', '\n'});
    EXPECT_TRUE(port.SyncBootRom());
}

// A shell's "echo recovery > FILE" creates the file and writes the word in two steps; a poll in
// between finds the file empty and must leave it, or the word goes to a removed file.
TEST(SimFaults, AControlFileStillEmptyAtAPollIsTakenOnceItsWordIsWritten)
{
    TempDir dir;
    const std::string control = dir / "control";
    Sim sim({"--control", control});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    const int fd = open(control.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    usleep(350000); // several polls see the file empty
    ASSERT_EQ(write(fd, "recovery\n", 9), 9);
    close(fd);
    EXPECT_TRUE(port.SyncBootRom());
}

// The PC's adapter pulled after the unit has received 20 bytes: the port hangs up and its link goes;
// the unit keeps what it had (here a setting just made) and answers again at the same link once the
// adapter is plugged back.
TEST(SimFaults, AdapterPulledAndPluggedBackAtTheSameLink)
{
    TempDir dir;
    const std::string link = dir / "ttyLINK";
    Sim sim({"--link", link, "--unplug-at-byte", "20", "--plug-back-ms", "400"});
    {
        Port port;
        ASSERT_TRUE(port.Open(link, B115200));
        port.Command("Main.Volume=-12"); // 17 bytes: all of them reach the unit
        ASSERT_TRUE(port.WaitLine("Main.Volume=-12", 2000));
        port.Command("Main.Model?"); // cut off after its third byte
        EXPECT_TRUE(port.Read(64, 2000).empty()) << "an answer through a pulled adapter";
        EXPECT_FALSE(std::filesystem::exists(link));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(link) && std::chrono::steady_clock::now() < deadline)
        usleep(20000);
    Port port;
    ASSERT_TRUE(port.Open(link, B115200));
    EXPECT_EQ(port.Query("Main.Volume"), "-12");
    EXPECT_EQ(port.Query("Main.Model"), "K330");
}
