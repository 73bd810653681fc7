// The loader against units that differ the way real ones do: a firmware that repeats every
// command line before it answers, one that ends its lines with CR LF or with LF, and one that
// reports a setting by itself every 1.5 s, as when someone turns the volume knob, and one behind
// a USB serial adapter that holds short replies for its latency timer. Every loader,
// detection and the settings round trip run against each, on the simulator's strict defaults
// (a paced bit-rate adjustment, programs that need time to start, flash work that takes time):
// every image must reach the flash byte for byte and every setting must come back. Beside the
// matrix: a unit that reports a setting every 0.3 s must not keep a load open for ever, a late
// wake-up must not spoil the recovery probe's 00h train, and a running unit's status line that
// reaches the recovery probe at the wrong bit rate must not hide the unit.
#include "LogCapture.h"
#include "TestLoadHost.h"
#include "SimHarness.h"
#include "ModuleResultPrinting.h"

#include "firmware/FirmwareData.h"
#include "firmware/UpgradeDataDSP.h"
#include "loaders/DspLoad.h"
#include "run/MainLoadRun.h"
#include "loaders/Transfer.h"
#include "loaders/UnitDetection.h"
#include "loaders/VideoLoad.h"
#include "serial/ComPort.h"
#include "serial/UnitProtocol.h"
#include "settings/UnitSettings.h"
#include "common/BuildInfo.h"
#include "run/UpgradeSetup.h"
#include "TestTimings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace
{
using simtest::Bytes;
using Clock = std::chrono::steady_clock;

const std::string FIRMWARE_DIR = std::string(K3XX_BINARY_DIR) + "/firmware";
const char* const BUILD = "K330_GX40B_DAB";
// The unit's flash work a tenth of its own time: the acknowledgements still lag behind the
// blocks, so every window fills and waits, and the whole matrix stays short.
const char* const WORK_SCALE = "0.1";

// What the owner set up on the unit.
const std::vector<std::pair<std::string, std::string>> USER_SETTINGS = {
    {"Main.Volume", "-35"},  {"Source2.Name", "Caf\xE9"}, {"Source10.VideoFormat", "HDMI"},
    {"Preset4.Name", "Night"}, {"Zone2.Mute", "On"},        {"iPod.Shuffle", "Songs"},
};

// One simulated unit whose memories live in a state file: started once and stopped to learn
// what it holds before the loader meets it, then started again with the same memories.
class Unit
{
public:
    explicit Unit(std::vector<std::string> options) : m_options(std::move(options))
    {
        Start();
        Stop();
        m_before = Settings();
        Start();
    }
    ~Unit() { Stop(); }

    void Start()
    {
        std::vector<std::string> args = {"--firmware", FIRMWARE_DIR, "--state", m_dir / "state", "--transcript",
                                         m_dir / "transcript.txt", "--loader-idle-ms", "1000", "--work-scale", WORK_SCALE};
        args.insert(args.end(), m_options.begin(), m_options.end());
        m_sim = std::make_unique<simtest::Sim>(args);
    }
    void Stop()
    {
        port.Close();
        if (m_sim)
            m_sim->Stop();
    }
    bool Open(int rate) { return port.Open(Name(), rate); }
    wxString Name() const { return wxString::FromUTF8(m_sim->PortPath().c_str()); }
    void Signal(int sig) { m_sim->Signal(sig); }

    // What the unit's memories hold; valid after Stop.
    Bytes Memory(const std::string& section) const { return simtest::StateSection(m_dir / "state", section); }
    std::map<std::string, std::string> Settings() const { return simtest::ParseSettingLines(Memory("settings")); }
    // The settings before the loader met the unit.
    const std::map<std::string, std::string>& SettingsBefore() const { return m_before; }
    const TempDir& Dir() const { return m_dir; }
    std::string Transcript() const
    {
        const Bytes text = simtest::ReadFileBytes(m_dir / "transcript.txt");
        return std::string(text.begin(), text.end());
    }

    CTestPort port;

private:
    TempDir m_dir;
    std::vector<std::string> m_options;
    std::unique_ptr<simtest::Sim> m_sim;
    std::map<std::string, std::string> m_before;
};

// Real pauses: the boot ROM's train and the waits around "Main.Model?" as a unit gets them. The ten
// seconds a unit is given to bring its boards up after "Main.Power=On" come from the tests' table
// (the simulated boards are up at once).
class DetectionHost : public TestLoadHost
{
public:
    DetectionHost() { m_realPauses = true; }
};

// The search of a detection with the tests' table.
UnitSearch TestSearch()
{
    UnitSearch search;
    search.timings = UnitTimingsForTests();
    return search;
}

std::vector<std::string> WithUserSettings(std::vector<std::string> args)
{
    for (const auto& setting : USER_SETTINGS)
        args.insert(args.end(), {"--setting", setting.first + "=" + setting.second});
    return args;
}

// The setup of a main load of the carried image for the unit's build.
void PrepareMainSetup(CUpgradeSetup& setup)
{
    setup.m_session.m_detected.m_mainVersion = "v1.38";
    setup.m_plan.m_mcuData.SelectImage(BUILD);
}

Bytes MainImage(CUpgradeSetup& setup)
{
    const uint8_t* data = static_cast<const uint8_t*>(setup.m_plan.m_mcuData.GetImageData(0));
    return Bytes(data, data + setup.m_plan.m_mcuData.GetImageSize(0));
}

// ---- the matrix ----

struct Variant
{
    const char* name;
    std::vector<std::string> options;
};

const Variant VARIANTS[] = {
    {"echo", {"--echo"}},
    {"crlf", {"--line-end", "crlf"}},
    {"lf", {"--line-end", "lf"}},
    {"status_every_1500", {"--status-every", "1500"}},
    // behind a USB serial adapter with the FTDI default latency timer: short replies come late
    // and long ones in 62-byte packets
    {"usb_latency_16", {"--usb-latency", "16"}},
};

enum class Run
{
    Detection,
    MainNormalPath,
    MainBootModePath,
    Dsp,
    Gx40,
    Gx40b,
    SettingsRoundTrip
};

const char* RunName(Run run)
{
    switch (run)
    {
    case Run::Detection: return "detection";
    case Run::MainNormalPath: return "main_normal_path";
    case Run::MainBootModePath: return "main_boot_mode_path";
    case Run::Dsp: return "dsp";
    case Run::Gx40: return "gx40";
    case Run::Gx40b: return "gx40b";
    case Run::SettingsRoundTrip: return "settings_round_trip";
    }
    return "?";
}

std::vector<std::string> With(const Variant& variant, std::vector<std::string> args)
{
    args.insert(args.end(), variant.options.begin(), variant.options.end());
    return args;
}

void Detection(const Variant& variant)
{
    Unit unit(With(variant, {}));
    DetectionHost host;
    LogCapture log;
    wxArrayString names;
    names.Add(unit.Name());
    std::vector<CFoundUnit> found = FindUnits(names, TestSearch(), host);
    ASSERT_EQ(1u, found.size()) << log.Text();
    EXPECT_FALSE(found[0].recoveryMode);
    EXPECT_EQ("K330", found[0].model);
    CBuildInfo detected;
    ASSERT_TRUE(detected.SetModel(found[0].model));
    EXPECT_EQ("K3X0012345", ReadUnitInfo(*found[0].port, host, detected));
    EXPECT_EQ(BUILD, detected.m_build);
    EXPECT_EQ("v1.38", detected.m_mainVersion);
    EXPECT_EQ("v1.04b", detected.m_dspVersion);
    EXPECT_EQ("v1.05", detected.m_videoVersion);
    EXPECT_EQ(0x01000100u, detected.m_hardwareConfig);
}

void MainNormalPath(const Variant& variant)
{
    Unit unit(With(variant, WithUserSettings({})));
    ASSERT_TRUE(unit.Open(115200));
    CUpgradeSetup setup;
    PrepareMainSetup(setup);
    TestLoadHost host;
    host.m_realPauses = true;
    MainLoadOptions options;
    options.snapshotDirectory = wxString::FromUTF8(unit.Dir().Path().c_str());
    LogCapture log;
    EXPECT_EQ(MainLoadEnd::NextStep, RunMainLoad(unit.port, host, setup, options)) << log.Text();
    EXPECT_EQ(ModuleResult::ProgramOk, setup.m_outcome.m_results[MODULE_MAIN]);
    EXPECT_TRUE(log.Has("unit reported 615 of 615 settings")) << log.Text();
    // Behind a USB adapter an echo waits up to a latency period in the adapter, and on a busy
    // machine the loader may run after its 50 ms: such an echo still counts when it comes.
    EXPECT_TRUE(log.Has("0 of 615 settings got no echo")) << log.Text();
    unit.Stop();
    EXPECT_TRUE(unit.Memory("main") == MainImage(setup)) << "the main flash differs from the stamped image";
    EXPECT_TRUE(unit.Settings() == unit.SettingsBefore()) << "not every setting came back";
}

// A unit in recovery mode: detection's probe adjusts the boot ROM's bit rate, the load goes
// through it, and the unit then runs the new firmware, answering in its own way.
void MainBootModePath(const Variant& variant)
{
    Unit unit(With(variant, {"--start-recovery"}));
    DetectionHost host;
    LogCapture log;
    wxArrayString names;
    names.Add(unit.Name());
    std::vector<CFoundUnit> found = FindUnits(names, TestSearch(), host);
    ASSERT_EQ(1u, found.size()) << log.Text();
    ASSERT_TRUE(found[0].recoveryMode);
    CComPort& port = *found[0].port;
    CUpgradeSetup setup;
    PrepareMainSetup(setup);
    setup.m_session.m_recoveryMode = true;
    TestLoadHost loadHost;
    loadHost.m_realPauses = true;
    EXPECT_EQ(MainLoadEnd::Summary, RunMainLoad(port, loadHost, setup)) << log.Text();
    EXPECT_EQ(ModuleResult::ProgramOk, setup.m_outcome.m_results[MODULE_MAIN]) << log.Text();
    EXPECT_EQ(BUILD, QueryUnit(port, "Main.Build", 500));
    port.Close();
    unit.Stop();
    EXPECT_TRUE(unit.Memory("main") == MainImage(setup)) << "the main flash differs from the stamped image";
}

void Dsp(const Variant& variant)
{
    Unit unit(With(variant, {"--dsp-board", "SB70"}));
    ASSERT_TRUE(unit.Open(115200));
    CUpgradeDataDSP images;
    ASSERT_TRUE(images.SelectBoard(2));
    TestLoadHost host;
    host.m_realPauses = true;
    LogCapture log;
    ModuleResult result = ModuleResult::None;
    EXPECT_EQ(LoadOutcome::Loaded,
              LoadWithRetry(unit.port, host, "DSP", [&] { return (result = LoadDspFirmware(unit.port, host, images)) == ModuleResult::ProgramOk; }))
        << log.Text();
    EXPECT_EQ(ModuleResult::ProgramOk, result);
    unit.Stop();
    const DspImageRecord& record = DSP_IMAGES[2];
    EXPECT_TRUE(unit.Memory("dsp-master") == simtest::LittleEndianWords(record.master, record.masterWords));
    ASSERT_NE(nullptr, record.slave);
    EXPECT_TRUE(unit.Memory("dsp-slave") == simtest::LittleEndianWords(record.slave, record.slaveWords));
}

void Gx40(const Variant& variant)
{
    Unit unit(With(variant, {"--model", "K310", "--video-board", "H400"}));
    ASSERT_TRUE(unit.Open(115200));
    TestLoadHost host;
    host.m_realPauses = true;
    LogCapture log;
    ModuleResult result = ModuleResult::None;
    EXPECT_EQ(LoadOutcome::Loaded, LoadWithRetry(unit.port, host, "Video", [&] {
                  return (result = LoadGx40Firmware(unit.port, host, GX40_IMAGE, GX40_IMAGE_SIZE)) == ModuleResult::ProgramOk;
              })) << log.Text();
    EXPECT_EQ(ModuleResult::ProgramOk, result);
    unit.Stop();
    EXPECT_TRUE(unit.Memory("gx40") == Bytes(GX40_IMAGE, GX40_IMAGE + GX40_IMAGE_SIZE));
}

void Gx40b(const Variant& variant)
{
    Unit unit(With(variant, {"--video-board", "H450"}));
    ASSERT_TRUE(unit.Open(115200));
    TestLoadHost host;
    host.m_realPauses = true;
    LogCapture log;
    ModuleResult result = ModuleResult::None;
    EXPECT_EQ(LoadOutcome::Loaded, LoadWithRetry(unit.port, host, "Video", [&] {
                  return (result = LoadGx40bFirmware(unit.port, host, GX40B_IMAGE, GX40B_IMAGE_SIZE)) == ModuleResult::ProgramOk;
              })) << log.Text();
    EXPECT_EQ(ModuleResult::ProgramOk, result);
    unit.Stop();
    EXPECT_TRUE(unit.Memory("gx40b") == Bytes(GX40B_IMAGE, GX40B_IMAGE + GX40B_IMAGE_SIZE));
}

// The settings of one unit into another at its factory settings, both of the variant.
void SettingsRoundTrip(const Variant& variant)
{
    Unit from(With(variant, WithUserSettings({})));
    Unit to(With(variant, {}));
    ASSERT_TRUE(from.Open(115200));
    ASSERT_TRUE(to.Open(115200));
    TestLoadHost host;
    CUnitSettings settings;
    settings.Retrieve(from.port, host, "v1.38", false);
    EXPECT_EQ(615u, settings.GetReportedCount());
    settings.Restore(to.port, host, false);
    EXPECT_EQ(615u, settings.GetEchoedCount());
    from.Stop();
    to.Stop();
    EXPECT_TRUE(to.Settings() == from.SettingsBefore()) << "not every setting came across";
}

class RealismMatrix : public testing::TestWithParam<std::tuple<Variant, Run>>
{
};

TEST_P(RealismMatrix, LoadsByteExactAndEverySettingBack)
{
    const Variant& variant = std::get<0>(GetParam());
    switch (std::get<1>(GetParam()))
    {
    case Run::Detection: return Detection(variant);
    case Run::MainNormalPath: return MainNormalPath(variant);
    case Run::MainBootModePath: return MainBootModePath(variant);
    case Run::Dsp: return Dsp(variant);
    case Run::Gx40: return Gx40(variant);
    case Run::Gx40b: return Gx40b(variant);
    case Run::SettingsRoundTrip: return SettingsRoundTrip(variant);
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, RealismMatrix,
                         testing::Combine(testing::ValuesIn(VARIANTS),
                                          testing::Values(Run::Detection, Run::MainNormalPath, Run::MainBootModePath,
                                                          Run::Dsp, Run::Gx40, Run::Gx40b, Run::SettingsRoundTrip)),
                         [](const testing::TestParamInfo<std::tuple<Variant, Run>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + RunName(std::get<1>(info.param));
                         });

// ---- beside the matrix ----

// A status line every 0.3 s leaves no second of silence: the settings retrieval must still end,
// and the load with it, within a bound, with a clear result rather than a hang.
TEST(RealismStatusEvery300, MainLoadEndsWithinACap)
{
    const auto CAP = std::chrono::seconds(90);
    Unit unit(WithUserSettings({"--status-every", "300"}));
    ASSERT_TRUE(unit.Open(115200));
    CUpgradeSetup setup;
    PrepareMainSetup(setup);
    TestLoadHost host;
    host.m_realPauses = true;
    MainLoadOptions options;
    options.snapshotDirectory = wxString::FromUTF8(unit.Dir().Path().c_str());
    LogCapture log;
    std::future<MainLoadEnd> load =
        std::async(std::launch::async, [&] { return RunMainLoad(unit.port, host, setup, options); });
    if (load.wait_for(CAP) != std::future_status::ready)
    {
        ADD_FAILURE() << "the main load did not end within " << CAP.count() << " s\n" << log.Text();
        // Unwind the hung load: cancel it and pull the plug.
        host.Cancel();
        unit.Signal(SIGKILL);
        load.wait();
        return;
    }
    EXPECT_EQ(MainLoadEnd::NextStep, load.get()) << log.Text();
    EXPECT_EQ(ModuleResult::ProgramOk, setup.m_outcome.m_results[MODULE_MAIN]);
    unit.Stop();
    EXPECT_TRUE(unit.Memory("main") == MainImage(setup));
    EXPECT_TRUE(unit.Settings() == unit.SettingsBefore()) << "not every setting came back";
}

// One pause of the recovery probe's 00h train wakes up 50 ms late, as on a busy machine: the
// bytes after it must still be 20 ms apart, or the boot ROM does not take that train (a later
// one would find the unit all the same, but the transcript shows the refusal).
TEST(RealismRecoveryProbe, ALateWakeUpDoesNotBunchTheZeroTrain)
{
    class LateOnceHost : public TestLoadHost
    {
    public:
        LateOnceHost() { m_realPauses = true; }
        bool Pause(unsigned milliseconds) override
        {
            // the first pause lets the ports settle; the fourth is a gap of the train
            if (++m_calls == 4)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return TestLoadHost::Pause(milliseconds);
        }

    private:
        int m_calls = 0;
    };
    Unit unit({"--start-recovery"});
    LateOnceHost host;
    LogCapture log;
    wxArrayString names;
    names.Add(unit.Name());
    const std::vector<CFoundUnit> found = FindUnits(names, TestSearch(), host);
    unit.Stop();
    // Every 00h refused as too early must be one that the simulator itself took late: a busy
    // machine may hold it up, and it says so; the loader's late wake-up must not show.
    std::istringstream transcript(unit.Transcript());
    for (std::string line; std::getline(transcript, line);)
    {
        if (line.find("adjustment starts again") != std::string::npos)
        {
            EXPECT_NE(std::string::npos, line.find("the simulator was held up")) << unit.Transcript();
        }
    }
    ASSERT_EQ(1u, found.size()) << log.Text();
    EXPECT_TRUE(found[0].recoveryMode);
}

// A running unit's status line that arrives while the recovery probe listens at 9600 bit/s is
// garbled there; those bytes must not spoil the reply to "Main.Model?" at 115200 bit/s.
TEST(RealismRecoveryProbe, AStatusLineAtTheWrongBitRateDoesNotHideTheUnit)
{
    Unit unit({"--status-every", "1500"});
    {
        // Learn the unit's rhythm: detection then starts 1.2 s after a status line, so that the
        // next one comes about 0.3 s into the probe, while the port listens at 9600 bit/s.
        simtest::Port rhythm;
        ASSERT_TRUE(rhythm.Open(std::string(unit.Name().utf8_str()), B115200));
        ASSERT_EQ("Main.Volume=-20", rhythm.ReadLine(3000));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    DetectionHost host;
    LogCapture log;
    wxArrayString names;
    names.Add(unit.Name());
    const std::vector<CFoundUnit> found = FindUnits(names, TestSearch(), host);
    unit.Stop();
    ASSERT_EQ(1u, found.size()) << log.Text() << unit.Transcript();
    EXPECT_EQ("K330", found[0].model);
    EXPECT_NE(std::string::npos, unit.Transcript().find("garbled: the unit sends at 115200 bit/s"))
        << "the status line did not fall into the probe";
}
} // namespace
