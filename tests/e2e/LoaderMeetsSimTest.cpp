// The loader's serial and protocol code and the data it carries, against the unit simulator:
// two sides written apart must agree on every byte of the exchanges they share.
#include "SimHarness.h"

#include "firmware/FirmwareData.h"
#include "serial/ComPort.h"
#include "serial/UnitProtocol.h"
#include "settings/UnitSettings.h"

#include "TestLoadHost.h"

#include <gtest/gtest.h>

#include <wx/utils.h>

namespace
{
const std::string FIRMWARE_DIR = std::string(K3XX_BINARY_DIR) + "/firmware";

// Members are destroyed in reverse order, so the port is closed before the simulator goes away.
struct SimUnit
{
    TempDir dir;
    simtest::Sim sim;
    CComPort port;

    // The caller's options come first and the common ones are appended inside the initialiser,
    // because the simulator is constructed from the complete list.
    explicit SimUnit(std::vector<std::string> args)
        : sim([&] {
              // the firmware the build carries, so that the unit's flash holds our ID code
              args.insert(args.end(), {"--firmware", FIRMWARE_DIR, "--loader-idle-ms", "300"});
              return args;
          }())
    {
    }

    // Kept apart from the constructor so that each test picks its starting rate and can assert
    // that opening worked.
    bool Open(int rate) { return port.Open(wxString::FromUTF8(sim.PortPath().c_str()), rate); }
};

TEST(LoaderMeetsSim, DetectionExchangeFindsModelAndIdentity)
{
    SimUnit unit({"--model", "K310", "--video-board", "H400", "--tuner", "XM", "--main-version", "v1.37"});
    ASSERT_FALSE(unit.sim.PortPath().empty());
    ASSERT_TRUE(unit.Open(9600));
    // as detection does: every port opened at 9600, then switched, then asked without waiting long
    ASSERT_TRUE(unit.port.SetBaudRate(115200));
    ASSERT_TRUE(unit.port.SendBreak(50));
    wxMilliSleep(500);
    ASSERT_TRUE(unit.port.SendCommand("Main.Model?"));
    wxMilliSleep(100);
    wxString line;
    // The zero wait means the answer must already have come in during the 100 ms pause above.
    ASSERT_TRUE(unit.port.WaitForLine(line, "^Main\\.Model=", true, 0));
    EXPECT_EQ(line.AfterFirst('='), "K310");

    // The build name reflects the options given at the start: K310 with video board H400 and tuner
    // XM reads K310_GX40_XM.
    EXPECT_EQ(QueryUnit(unit.port, "Main.Build", 500), "K310_GX40_XM");
    EXPECT_EQ(QueryUnit(unit.port, "Main.Version", 500), "v1.37");
    EXPECT_EQ(QueryUnit(unit.port, "Video.Config", 500), "10000000");
    EXPECT_EQ(QueryUnit(unit.port, "Tuner.AMStep", 500), "10");
}

// The settings read ends on the line that completes it, not a while after: the unit, which reports
// its volume by itself 80 ms after each group answer, hears the loader's next question before that
// status line goes out. The order is the unit's own, from its transcript.
TEST(LoaderMeetsSim, TheSettingsReadEndsOnTheLineThatCompletesIt)
{
    TempDir notes;
    const std::string transcript = notes / "transcript.txt";
    SimUnit unit({"--status-after-group", "80", "--transcript", transcript});
    ASSERT_TRUE(unit.Open(115200));
    TestLoadHost host;
    CUnitSettings settings;
    settings.Retrieve(unit.port, host, "v1.38", false);
    EXPECT_EQ(QueryUnit(unit.port, "Main.Serial", 500), "K3X0012345");
    wxMilliSleep(300); // the status line goes out meanwhile
    unit.port.Close();
    unit.sim.Stop();
    EXPECT_TRUE(settings.LastRead().Complete());

    const std::string text = simtest::ReadText(transcript);
    const size_t last = text.find("-> Terminal.VFD.Enabled=");
    ASSERT_NE(std::string::npos, last) << text;
    const size_t question = text.find("<- \\x0DMain.Serial?", last);
    const size_t status = text.find("-> Main.Volume=", last);
    ASSERT_NE(std::string::npos, question) << text.substr(last);
    ASSERT_NE(std::string::npos, status) << text.substr(last);
    EXPECT_LT(question, status) << "the read went on after its last setting:\n" << text.substr(last);
}

TEST(LoaderMeetsSim, EveryCarriedLoaderProgramIsTakenAndAnnounced)
{
    struct Program
    {
        const uint8_t* bytes;
        size_t size;
        const char* announcement;
        const char* videoBoard;
    };
    // The patterns are anchored at both ends, so the GX40 entry does not accept the line
    // Main.Upgrade=GX40B. Each video loader is paired with the board it belongs to.
    const Program programs[] = {
        {MAIN_LOADER_PROGRAM, MAIN_LOADER_PROGRAM_SIZE, "^Main\\.Upgrade=MCU$", "H450"},
        {DSP_LOADER_PROGRAM, DSP_LOADER_PROGRAM_SIZE, "^Main\\.Upgrade=DSP$", "H450"},
        {GX40_LOADER_PROGRAM, GX40_LOADER_PROGRAM_SIZE, "^Main\\.Upgrade=GX40$", "H400"},
        {GX40B_LOADER_PROGRAM, GX40B_LOADER_PROGRAM_SIZE, "^Main\\.Upgrade=GX40B$", "H450"},
    };
    for (const Program& program : programs)
    {
        // Every pass gets a fresh simulator, since the previous one has already left its firmware
        // for a loader program.
        SimUnit unit({"--video-board", program.videoBoard});
        ASSERT_TRUE(unit.Open(115200));
        ASSERT_TRUE(unit.port.SendCommand("Main.Upgrade=Boot"));
        // The raw program bytes may follow only after this confirmation. A failed assertion here
        // ends the whole test, so later programs are not tried.
        ASSERT_TRUE(unit.port.WaitFor("^Main\\.Upgrade=OK$", true, 3000)) << program.announcement;
        wxMilliSleep(100);
        ASSERT_TRUE(unit.port.Write(program.bytes, static_cast<int>(program.size)));
        EXPECT_TRUE(unit.port.WaitFor(program.announcement, true, 3000)) << program.announcement;
    }
}

TEST(LoaderMeetsSim, BootRomAcceptsTheCarriedIdCodeAndDownload)
{
    SimUnit unit({"--start-recovery"});
    ASSERT_TRUE(unit.Open(9600));

    // the recovery probe
    for (int i = 0; i < 16; ++i)
    {
        // Sixteen zero bytes with 20 ms after each spread the probe over at least 320 ms.
        ASSERT_TRUE(unit.port.WriteByte(0x00));
        wxMilliSleep(20);
    }
    ASSERT_TRUE(unit.port.WriteByte(0xB0));
    wxMilliSleep(100);
    // The boot ROM answers a rate byte by sending the same byte back; B4 is handled alike further
    // down.
    ASSERT_TRUE(unit.port.ExpectByte(0xB0, 0));
    ASSERT_TRUE(unit.port.WriteByte(0x70));
    unsigned char status[256];
    int received = 0;
    // Asking for far more than two bytes lets the count check below also catch surplus ones; the
    // call's own result is not tested.
    unit.port.Read(status, sizeof status, &received, 1000);
    ASSERT_EQ(received, 2);
    EXPECT_TRUE(status[0] & 0x80);

    // the boot-mode load up to the main loader's announcement
    ASSERT_TRUE(unit.port.WriteByte(0xFB));
    char version[8];
    EXPECT_TRUE(unit.port.Read(version, 8, nullptr, 1000));
    ASSERT_TRUE(unit.port.WriteByte(0xB4));
    ASSERT_TRUE(unit.port.ExpectByte(0xB4, 1000));
    // The port changes rate only after the echo of B4 has been read, as that echo is still awaited
    // at the old rate.
    ASSERT_TRUE(unit.port.SetBaudRate(115200));
    ASSERT_TRUE(unit.port.Write(ID_CHECK_COMMAND, ID_CHECK_COMMAND_SIZE));
    ASSERT_TRUE(unit.port.WriteByte(0x70));
    ASSERT_TRUE(unit.port.Read(status, 2, &received, 1000));
    EXPECT_EQ(status[0] & 0x80, 0x80);
    // Both bits of the mask must be set: 0x0C passes, while 0x04 or 0x08 alone fails. The ID check
    // has to precede this status request for the bits to reflect it.
    EXPECT_EQ(status[1] & 0x0C, 0x0C) << "the unit's flash does not hold the carried ID code";
    // The download command goes first and the program follows after a pause; the announcement then
    // shows that the program was received and started.
    ASSERT_TRUE(unit.port.Write(BOOT_DOWNLOAD_COMMAND, BOOT_DOWNLOAD_COMMAND_SIZE));
    wxMilliSleep(200);
    ASSERT_TRUE(unit.port.Write(MAIN_LOADER_PROGRAM, MAIN_LOADER_PROGRAM_SIZE));
    EXPECT_TRUE(unit.port.WaitFor("^Main.Upgrade=MCU$", true, 1000));
}
} // namespace
