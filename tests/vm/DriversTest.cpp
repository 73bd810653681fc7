// The loader through the guest's real serial drivers in a virtual machine: k3xx-flash runs in the
// guest on /dev/ttyUSB0 (an FTDI adapter, ftdi_sio) or /dev/ttyS1 (a 16550, 8250), the simulated
// unit on the host behind the adapter's far end. Each test is one boot of the machine.
#include "CarriedImages.h"
#include "GuestMachine.h"
#include "SimHarness.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{
using simtest::Bytes;
using vmtest::GuestMachine;
using vmtest::OWNER_SETTINGS;
using vmtest::Trimmed;

// A K310 with a GX40 video board (H400) and an SB70 DSP board, its flash kept in a state file.
struct Unit
{
    TempDir dir;
    std::unique_ptr<simtest::Sim> sim;

    Unit(const std::string& serial, const std::string& controlFile, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--firmware", vmtest::FIRMWARE_DIR, "--state", StatePath(),
                                         "--transcript", dir / "transcript.txt", "--serial", serial,
                                         "--model", "K310", "--video-board", "H400", "--control", controlFile,
                                         "--dsp-program-ms", "200", "--work-scale", "0.05"};
        for (const auto& setting : OWNER_SETTINGS)
            args.insert(args.end(), {"--setting", setting.first + "=" + setting.second});
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<simtest::Sim>(args);
    }
    std::string Port() const { return sim->PortPath(); }
    std::string StatePath() const { return dir / "flash.state"; }
    std::string Transcript() const { return simtest::ReadText(dir / "transcript.txt"); }
    // Ends the simulator, which saves its memories.
    Bytes Memory(const std::string& section)
    {
        sim->Stop();
        return simtest::StateSection(StatePath(), section);
    }
};

// The carried K310 GX40 main image as the S-record file "--mcu" takes, in folder.
std::string K310MainRecords(const TempDir& folder)
{
    const std::string records = folder / "main.s28";
    const std::string command = "srec_cat '" + CarriedFiles().at("mcu K310_GX40_DAB") +
                                "' -binary -offset 0xD0000 -o '" + records +
                                "' -motorola -address-length=3 -execution-start-address=0xD0000";
    return std::system(command.c_str()) == 0 ? records : std::string();
}

struct DriverCase
{
    const char* name;
    const char* guestPort;
    bool usb;
};

void PrintTo(const DriverCase& driver, std::ostream* out)
{
    *out << driver.guestPort;
}

class LoadsThroughDriver : public ::testing::TestWithParam<DriverCase>
{
protected:
    static void SetUpTestSuite() { vmtest::SkipUnlessMachineInstalled(); }
};

// Detection, a main load with the owner's settings kept, the boot ROM's recovery of the main
// firmware with the settings written back from their snapshot, and the DSP and GX40 boards, in
// one boot; at the end every memory of the unit holds the carried image byte for byte.
TEST_P(LoadsThroughDriver, DetectionMainRecoveryAndBoardsEndByteExact)
{
    const DriverCase& driver = GetParam();
    TempDir work;
    Unit unit("K3X0000051", work / "power");
    ASSERT_FALSE(unit.Port().empty());
    const std::string records = K310MainRecords(work);
    ASSERT_FALSE(records.empty());

    const std::string port = driver.guestPort;
    vmtest::Wiring wiring;
    (driver.usb ? wiring.usbPty : wiring.uartPty) = unit.Port();
    // Each run leaves its output and exit status in the folder. Between the main loads the unit
    // is switched off and on into its boot ROM (the simulator's control file).
    GuestMachine machine(wiring, work.Path(),
                         "run() { name=$1; shift; \"$FLASH\" \"$@\" >$name.out 2>$name.err; echo $? >$name.status; }\n"
                         "run detect detect --port " + port + "\n"
                         "run main load --main --port " + port + "\n"
                         "echo recovery >power; while [ -e power ]; do sleep 0.1; done\n"
                         "run recovery load --mcu " + records + " --port " + port + "\n"
                         "run boards load --dsp --video --port " + port + "\n",
                         420);
    ASSERT_EQ(machine.Finish(), 0) << machine.Console();

    for (const char* run : {"detect", "main", "recovery", "boards"})
        EXPECT_EQ(Trimmed(machine.File(std::string(run) + ".status")), "0")
            << run << ":\n" << machine.File(std::string(run) + ".err");
    const std::string detected = machine.File("detect.out");
    EXPECT_NE(detected.find("model    K310"), std::string::npos) << detected;
    EXPECT_NE(detected.find("serial   K3X0000051"), std::string::npos) << detected;
    EXPECT_NE(detected.find("boards   DSP SB70, video H400"), std::string::npos) << detected;
    EXPECT_NE(machine.File("main.err").find("user settings Restored (615 of 615 read, 615 of 615 echoed): OK"), std::string::npos)
        << machine.File("main.err");
    const std::string recovery = machine.File("recovery.err");
    EXPECT_NE(recovery.find("found a unit in recovery mode"), std::string::npos) << recovery;
    EXPECT_NE(recovery.find("(615 of 615 echoed)"), std::string::npos) << "every setting went back: " << recovery;
    const std::string transcript = unit.Transcript();
    EXPECT_NE(transcript.find("recovery mode (boot ROM)"), std::string::npos);
    // The guest's bit-rate changes reach the host's end of the line through the driver: detection's
    // probe of a boot ROM at 9600 bit/s arrives garbled at a unit in normal operation at 115200.
    EXPECT_NE(transcript.find("garbled: the loader sends at 9600 bit/s, the unit listens at 115200"),
              std::string::npos);

    const auto carried = CarriedFiles();
    const Bytes main = simtest::ReadFileBytes(carried.at("mcu K310_GX40_DAB"));
    Bytes flashMain = unit.Memory("main");
    ASSERT_EQ(flashMain.size(), main.size());
    // The configuration word is the unit's own, stamped by the loader.
    Bytes expected = main;
    std::copy(flashMain.begin() + simtest::kConfigOffset, flashMain.begin() + simtest::kConfigOffset + 4,
              expected.begin() + simtest::kConfigOffset);
    EXPECT_TRUE(flashMain == expected) << "main flash differs";
    EXPECT_TRUE(simtest::StateSection(unit.StatePath(), "dsp-master") ==
                simtest::ReadFileBytes(carried.at("dsp-master SB70")));
    EXPECT_TRUE(simtest::StateSection(unit.StatePath(), "dsp-slave") ==
                simtest::ReadFileBytes(carried.at("dsp-slave SB70")));
    EXPECT_TRUE(simtest::StateSection(unit.StatePath(), "gx40") == simtest::ReadFileBytes(carried.at("gx40 H400")));
    const auto settings = simtest::ParseSettingLines(simtest::StateSection(unit.StatePath(), "settings"));
    for (const auto& setting : OWNER_SETTINGS)
    {
        const auto found = settings.find(setting.first);
        ASSERT_NE(found, settings.end()) << setting.first;
        EXPECT_EQ(found->second, setting.second) << setting.first;
    }
}

INSTANTIATE_TEST_SUITE_P(Vm, LoadsThroughDriver,
                         ::testing::Values(DriverCase{"ftdi_sio", "/dev/ttyUSB0", true},
                                           DriverCase{"serial8250", "/dev/ttyS1", false}),
                         [](const ::testing::TestParamInfo<DriverCase>& info) { return info.param.name; });
} // namespace
