// The unit on its new firmware after a main load (through the running firmware or the boot ROM)
// and after a power cycle: which settings the firmware starts from, and the time it takes to
// start, during which it answers nothing and loses what arrives.
#include "SimHarness.h"

#include <csignal>
#include <numeric>

using namespace simtest;

namespace {

enum class Start { UpgradeMode, BootRom, PowerCycle };

const char* Name(Start start)
{
    switch (start) {
    case Start::UpgradeMode: return "main load through the firmware";
    case Start::BootRom: return "main load through the boot ROM";
    default: return "power cycle";
    }
}

// The boot ROM's bit-rate adjustment, sent again (three times at most) only when the transcript
// says the simulator was held up while it took the train: the boot ROM is right to refuse that.
bool AdjustTaken(Port& port, const std::string& transcriptPath)
{
    const auto heldUp = [&] {
        const std::string text = ReadText(transcriptPath);
        size_t count = 0;
        for (size_t at = text.find("held up"); at != std::string::npos; at = text.find("held up", at + 1))
            ++count;
        return count;
    };
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const size_t before = heldUp();
        if (port.AdjustBitRate())
            return true;
        if (heldUp() == before)
            return false;
    }
    return false;
}

// From the boot ROM at 9600 bit/s to the main loader's announcement at 115200: the ID check of a
// fresh unit's flash and the download of a first-stage program.
bool EnterMainLoaderThroughBootRom(Port& port, const std::string& transcriptPath)
{
    if (!port.SetRate(B9600) || !AdjustTaken(port, transcriptPath))
        return false;
    port.WriteByte(0xB4);
    if (port.Read(1, 1000) != Bytes{0xB4} || !port.SetRate(B115200))
        return false;
    Bytes idCheck = {0xF5, 0xDF, 0xFF, 0x0F, 0x07};
    idCheck.insert(idCheck.end(), kIdCode, kIdCode + 7);
    port.Write(idCheck);
    const Bytes stage1 = Firmware::Pattern(165, 9);
    const uint8_t sum = static_cast<uint8_t>(std::accumulate(stage1.begin(), stage1.end(), 0u));
    Bytes download = {0xFA, static_cast<uint8_t>(stage1.size()), 0x00, sum};
    download.insert(download.end(), stage1.begin(), stage1.end());
    port.Write(download);
    usleep(200000); // the first-stage program starts
    port.Write(LoaderProgram(kMainLoaderSize));
    return port.WaitLine("Main.Upgrade=MCU", 1000);
}

// A whole main image, top block first, up to its CRC: the unit then restarts on it.
bool LoadMainImage(Port& port, Start path, const std::string& transcriptPath)
{
    const bool entered = path == Start::BootRom ? EnterMainLoaderThroughBootRom(port, transcriptPath)
                                                : port.EnterLoader(kMainLoaderSize, "Main.Upgrade=MCU");
    if (!entered)
        return false;
    const Bytes image = Firmware::Pattern(kMainSize, 4);
    if (port.SendBlocks(image.data(), image.size(), 1024, 8, 5000) != kMainSize / 1024)
        return false;
    uint32_t crc = 0;
    return port.ReadWord32(crc, 5000);
}

} // namespace

// A real unit's new main firmware starts from its factory settings; with --keep-settings-on-load
// it keeps what the user had set, whichever way the image came. The state file holds the same.
TEST(SimNewFirmware, StartsFromTheFactorySettingsUnlessItKeepsTheUsers)
{
    struct Case {
        Start path;
        bool keep;
    };
    const Case cases[] = {{Start::UpgradeMode, false}, {Start::UpgradeMode, true}, {Start::BootRom, false},
                          {Start::BootRom, true}};
    for (const Case& c : cases) {
        const std::string what = std::string(Name(c.path)) + (c.keep ? ", kept" : ", factory");
        TempDir dir;
        std::vector<std::string> options = {"--work-scale", "0", "--state", dir / "state", "--transcript",
                                            dir / "transcript", "--tuner", "XM", "--setting", "Main.Bass=7",
                                            "--setting", "Tuner.AMStep=9"};
        if (c.path == Start::BootRom)
            options.push_back("--start-recovery");
        if (c.keep)
            options.push_back("--keep-settings-on-load");
        Sim sim(options);
        Port port;
        ASSERT_TRUE(port.Open(sim.PortPath(), B115200)) << what;
        ASSERT_TRUE(LoadMainImage(port, c.path, dir / "transcript")) << what;

        // The factory's Tuner.AMStep follows the tuner: 10 for XM.
        EXPECT_EQ(port.Query("Main.Bass"), c.keep ? "7" : "0") << what;
        EXPECT_EQ(port.Query("Tuner.AMStep"), c.keep ? "9" : "10") << what;
        sim.Stop();
        auto saved = ParseSettingLines(StateSection(dir / "state", "settings"));
        EXPECT_EQ(saved["Main.Bass"], c.keep ? "7" : "0") << what;
        EXPECT_EQ(saved.size(), 615u) << what;
    }
}

// --start-ms: the firmware takes its time to start after a main load and after a power cycle into
// it. What arrives meanwhile is lost, as a booting microcontroller drops it: a query at once and
// one well inside the time get no answer, ever; a query after it does. The unit the simulator
// starts with is already running, and without --start-ms the firmware answers at once.
TEST(SimNewFirmware, AnswersNothingWhileItStarts)
{
    constexpr int kStartMs = 1000;
    struct Case {
        Start start;
        int startMs;
    };
    const Case cases[] = {{Start::UpgradeMode, kStartMs}, {Start::BootRom, kStartMs}, {Start::PowerCycle, kStartMs},
                          {Start::UpgradeMode, 0},        {Start::BootRom, 0},        {Start::PowerCycle, 0}};
    for (const Case& c : cases) {
        const std::string what = std::string(Name(c.start)) + ", --start-ms " + std::to_string(c.startMs);
        TempDir dir;
        std::vector<std::string> options = {"--work-scale", "0", "--start-ms", std::to_string(c.startMs),
                                            "--transcript", dir / "transcript"};
        if (c.start == Start::BootRom)
            options.push_back("--start-recovery");
        Sim sim(options);
        Port port;
        ASSERT_TRUE(port.Open(sim.PortPath(), B115200)) << what;
        if (c.start == Start::PowerCycle) {
            ASSERT_EQ(port.Query("Main.Model"), "K330") << what << ": before any start";
            sim.Signal(SIGUSR1);
            usleep(200000); // the power cycle drops what the unit had not read yet
        } else {
            ASSERT_TRUE(LoadMainImage(port, c.start, dir / "transcript")) << what;
        }
        port.Command("Main.Model?");
        if (c.startMs == 0) {
            EXPECT_EQ(port.ReadLine(1000), "Main.Model=K330") << what;
            continue;
        }
        usleep(300000);
        port.Command("Main.Serial?");
        EXPECT_TRUE(port.Quiet(kStartMs)) << what;
        EXPECT_EQ(port.Query("Main.Model"), "K330") << what;
        sim.Stop();
        EXPECT_NE(ReadText(dir / "transcript").find("the firmware was starting"), std::string::npos) << what;
    }
}
