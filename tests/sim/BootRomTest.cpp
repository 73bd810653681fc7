// Recovery mode: the boot ROM's handshake at 9600 bit/s, the ID check and the download that
// starts the main loader.
#include "SimHarness.h"

#include <csignal>
#include <fstream>
#include <iterator>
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

// The boot ROM's notes that the simulator was held up while it took a train.
size_t HeldUpNotes(const std::string& transcriptPath)
{
    const std::string text = ReadText(transcriptPath);
    size_t count = 0;
    for (size_t at = text.find("the simulator was held up"); at != std::string::npos;
         at = text.find("the simulator was held up", at + 1))
        ++count;
    return count;
}

// A paced adjustment that the test needs taken. When the machine held the simulator up while
// the train went out, the boot ROM refuses it as it must, and its transcript says so: the train
// goes out again, as a user would press Retry, three times at most. A refusal without that note
// is final.
bool AdjustTaken(Port& port, const std::string& transcriptPath)
{
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const size_t before = HeldUpNotes(transcriptPath);
        if (port.AdjustBitRate())
            return true;
        if (HeldUpNotes(transcriptPath) == before)
            return false;
    }
    return false;
}

} // namespace

TEST(SimBootRom, HandshakeIdCheckDownloadAndMainLoad)
{
    TempDir dir;
    Firmware firmware(dir);
    Sim sim({"--firmware", dir.Path(), "--start-recovery", "--boot-version", "VER.2.05", "--transcript",
             dir / "transcript.txt"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B9600));

    ASSERT_TRUE(AdjustTaken(port, dir / "transcript.txt"));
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
        // A train that should be taken goes out again when the simulator says the machine held
        // it up (see AdjustTaken); one that should be refused never needs that.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            TempDir dir;
            Sim sim({"--start-recovery", "--transcript", dir / "transcript.txt"});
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
            const bool echoed = port.Read(1, 500) == Bytes{0xB0};
            if (c.echoed && !echoed && attempt < 3 && HeldUpNotes(dir / "transcript.txt") > 0)
                continue;
            EXPECT_EQ(c.echoed, echoed) << c.name << "\n" << ReadText(dir / "transcript.txt");
            EXPECT_EQ(c.echoed, Status(port) == (Bytes{0x80, 0x00})) << c.name;
            break;
        }
    }
}

// A simulator that the machine holds up finds the 00h bytes that came meanwhile waiting together.
// The boot ROM refuses them as it refuses a bunched train, but only the transcript of the train
// the simulator took late says that the simulator was held up.
TEST(SimBootRom, ATrainTakenLateIsRefusedAndTheTranscriptSaysTheSimulatorWasHeldUp)
{
    struct Case {
        const char* name;
        bool stopped; // the simulator is stopped while the middle of the train goes out
        int middleGapMs;
        bool heldUp;
    };
    const Case cases[] = {
        {"paced, taken late", true, 20, true},
        {"bunched by the sender", false, 0, false},
    };
    // Unasked, this machine may hold the simulator up just as the bunched bytes come; it rarely
    // does so twice.
    const int TRIES = 3;
    for (const Case& c : cases) {
        std::string problem;
        for (int attempt = 1; attempt <= TRIES; ++attempt) {
            TempDir dir;
            const std::string transcriptPath = dir / "transcript.txt";
            Sim sim({"--start-recovery", "--transcript", transcriptPath});
            Port port;
            ASSERT_TRUE(port.Open(sim.PortPath(), B9600));
            port.WritePaced(Bytes(4, 0x00), 20);
            if (c.stopped)
                sim.Signal(SIGSTOP);
            port.WritePaced(Bytes(8, 0x00), c.middleGapMs);
            if (c.stopped)
                sim.Signal(SIGCONT);
            port.WritePaced(Bytes(4, 0x00), 20);
            port.WriteByte(0xB0);
            const bool echoed = port.Read(1, 500) == Bytes{0xB0};
            sim.Stop();
            const std::string transcript = ReadText(transcriptPath);
            const bool refused = transcript.find("adjustment starts again") != std::string::npos;
            const bool heldUp = transcript.find("the simulator was held up") != std::string::npos;
            problem.clear();
            if (echoed)
                problem += "B0h echoed\n";
            if (!refused)
                problem += "no 00h refused\n";
            if (heldUp != c.heldUp)
                problem += heldUp ? "says held up\n" : "does not say held up\n";
            if (problem.empty())
                break;
            problem += transcript;
        }
        EXPECT_EQ("", problem) << c.name << ", in each of " << TRIES << " tries";
    }
}

// Once adjusted, a 00h where a command is due starts the adjustment again: a bunched re-sync
// leaves the boot ROM deaf until a paced one follows.
TEST(SimBootRom, AReSyncMustBePacedToo)
{
    TempDir dir;
    Sim sim({"--start-recovery", "--transcript", dir / "transcript.txt"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B9600));
    ASSERT_TRUE(AdjustTaken(port, dir / "transcript.txt"));
    EXPECT_EQ(Status(port), (Bytes{0x80, 0x00}));
    EXPECT_FALSE(port.AdjustBitRate(0));
    port.WriteByte(0x70);
    EXPECT_TRUE(port.Read(2, 300).empty());
    EXPECT_TRUE(AdjustTaken(port, dir / "transcript.txt"));
    EXPECT_EQ(Status(port), (Bytes{0x80, 0x00}));
}

// Bytes sent at 115200 bit/s reach a UART at 9600 garbled: a 00h is FFh there, so a paced train
// at the wrong rate adjusts nothing.
TEST(SimBootRom, DoesNotHearTheFastRateBeforeItWasSwitched)
{
    TempDir dir;
    Sim sim({"--start-recovery", "--transcript", dir / "transcript.txt"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
    EXPECT_FALSE(port.AdjustBitRate());
    port.WriteByte(0x70);
    EXPECT_TRUE(port.Quiet(300));
    ASSERT_TRUE(port.SetRate(B9600));
    EXPECT_TRUE(AdjustTaken(port, dir / "transcript.txt"));
    EXPECT_EQ(Status(port), (Bytes{0x80, 0x00}));
}

// The first-stage program starts a moment after its download: a loader program sent at once is
// lost, and the unit never announces the main loader.
TEST(SimBootRom, LoaderProgramSentBeforeTheFirstStageStartedIsLost)
{
    TempDir dir;
    Firmware firmware(dir);
    Sim sim({"--firmware", dir.Path(), "--start-recovery", "--loader-idle-ms", "300", "--transcript",
             dir / "transcript.txt"});
    Port port;
    ASSERT_TRUE(port.Open(sim.PortPath(), B9600));
    ASSERT_TRUE(AdjustTaken(port, dir / "transcript.txt"));
    port.Write(IdCheck(kIdCode));
    EXPECT_EQ(Status(port), (Bytes{0x80, 0x0C}));
    Bytes both = Download(Firmware::Pattern(165, 9), 0);
    const Bytes program = LoaderProgram(kMainLoaderSize);
    both.insert(both.end(), program.begin(), program.end());
    port.Write(both);
    EXPECT_FALSE(port.WaitLine("Main.Upgrade=MCU", 1000));
}
