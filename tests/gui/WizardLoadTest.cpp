// Whole runs of the wizard against the unit simulator up to the summary: images from files
// named on the command line, a detected unit taken through the selection pages twice, and the
// program's own step list loading main, DSP and video firmware in one pass. What
// the board's flash holds afterwards is compared with the images byte for byte.
#include "RunStateForTests.h"
#include "FirmwareTestSupport.h"
#include "LogCapture.h"
#include "StepTestSupport.h"
#include "ModuleResultPrinting.h"

#include "firmware/FirmwareData.h"
#include "wizard/gui/LoadStep.h"
#include "wizard/gui/StepTable.h"
#include "run/UpgradeSetup.h"
#include "wizard/gui/SimplePanel.h"
#include "wizard/gui/UpgradeStep.h"

#include <gtest/gtest.h>

#include <memory>

// The main firmware's load is not part of these runs: in its place, a step that never applies.
class CNoMainLoadStep : public CUpgradeStep
{
public:
    // With false here the wizard passes over this step, so a run goes from the firmware page or
    // the command line straight to the DSP load.
    bool IsApplicable() override { return false; }
    wxWindow* CreatePanel(wxWindow* parent) override
    {
        // The parent window owns the panel, as with other wx child windows, so nothing here
        // deletes it.
        m_panel = new SimplePanel(parent);
        return m_panel;
    }

    wxDECLARE_DYNAMIC_CLASS(CNoMainLoadStep);
};

// Registers the class with wx under its own name, which is what lets the plain string
// "CNoMainLoadStep" in the list below stand for it.
wxIMPLEMENT_DYNAMIC_CLASS(CNoMainLoadStep, wxObject);

namespace
{
using simtest::Bytes;

// Two minutes for one whole pass, loads included; reaching the summary ends the wait sooner.
const int LOAD_LIMIT_MS = 120000;

// The fourteen names keep the order of the program's own list, with CNoMainLoadStep in eighth
// place where CUpgradeMCUStep stands there. Leaving the entry out instead would shift the later
// steps by one place.
wxArrayString StepsWithBoardLoaders()
{
    wxArrayString steps = Names({"CWelcomeStep", "CComPortStep", "CDetectStep", "CNotFoundStep", "CSelectHardwareStep",
                                 "CSelectGX40BConfigStep", "CSelectUpgradeStep", "CNoMainLoadStep"});
    // The three loaders are named through their class info rather than as strings, so renaming one
    // breaks the build here instead of a lookup at run time.
    steps.push_back(wxCLASSINFO(CUpgradeDSPStep)->GetClassName());
    steps.push_back(wxCLASSINFO(CUpgradeGX40Step)->GetClassName());
    steps.push_back(wxCLASSINFO(CUpgradeGX40BStep)->GetClassName());
    steps.push_back("CSettingsFileStep");
    steps.push_back("CCheckVersionsStep");
    steps.push_back("CFinishedStep");
    return steps;
}

// A unit whose memories are saved in a state file, read once the simulator has ended.
class StatefulUnit
{
public:
    explicit StatefulUnit(const char* videoBoard, std::vector<std::string> extra = {})
        : m_sim([&] {
              std::vector<std::string> args = {"--firmware", std::string(K3XX_BINARY_DIR) + "/firmware", "--state",
                                               m_dir / "flash.state", "--loader-idle-ms", "1000", "--dsp-program-ms",
                                               "100", "--video-board", videoBoard, "--work-scale", "0.05"};
              args.insert(args.end(), extra.begin(), extra.end());
              return args;
          }())
    {
    }
    wxString Port() const { return wxString::FromUTF8(m_sim.PortPath().c_str()); }
    Bytes Memory(const std::string& section)
    {
        m_sim.Stop();
        return simtest::StateSection(m_dir / "flash.state", section);
    }
    const TempDir& Dir() const { return m_dir; }

private:
    // Must stay declared before m_sim: members are built in this order, and m_sim's arguments need
    // the folder. They are destroyed in reverse, so the simulator goes before the folder it writes
    // to.
    TempDir m_dir;
    simtest::Sim m_sim;
};

// Lays each word out low byte first, as the state file is expected to hold DSP memory: 0x11223344
// becomes 44 33 22 11. No words give no bytes, so a DSP without an image is expected to have an
// empty section.
Bytes LittleEndian(const std::vector<uint32_t>& words)
{
    Bytes bytes;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<uint8_t>(w >> (8 * b)));
    return bytes;
}

// Repeatable filler: the same seed gives the same words, so the expected contents need not be
// stored.
std::vector<uint32_t> Words(size_t count, uint32_t seed)
{
    std::vector<uint32_t> words(count);
    // Each word is also the seed of the next. From seed 1 the first word is 1664525 + 1013904223 =
    // 1015568748; later products wrap modulo 2^32, which is well defined for unsigned values.
    for (uint32_t& w : words)
        w = seed = seed * 1664525u + 1013904223u;
    return words;
}

// One row of the table of command-line runs below.
struct FileRun
{
    // Also becomes the end of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    const char* videoBoard;  // the unit's
    bool master;             // "-dsp MASTER", or "-dsp NULL" when a slave follows
    bool slave;
    const char* videoOption; // "-h400", "-h450" or nullptr
};

// googletest finds this by argument type and uses it to show the parameter; without it a failure
// would print the struct's raw bytes. It has to stay in FileRun's namespace.
void PrintTo(const FileRun& run, std::ostream* out)
{
    *out << run.name;
}

class CommandLineRun : public testing::TestWithParam<FileRun>
{
};

TEST_P(CommandLineRun, LoadsTheFilesAndEndsOnTheSummary)
{
    const FileRun& run = GetParam();
    StatefulUnit unit(run.videoBoard);
    ASSERT_FALSE(unit.Port().empty());
    const TempDir& dir = unit.Dir();

    const std::vector<uint32_t> master = run.master ? Words(700, 1) : std::vector<uint32_t>();
    const std::vector<uint32_t> slave = run.slave ? Words(300, 2) : std::vector<uint32_t>();
    std::vector<std::string> args = {"k3xx-loader", "-com", unit.Port().ToStdString(), "-dsp",
                                     run.master ? WriteDspFile(dir, "master.txt", master) : "NULL"};
    if (run.slave)
        args.push_back(WriteDspFile(dir, "slave.txt", slave));

    Bytes gx40(GX40_IMAGE_SIZE, 0);
    Bytes gx40b(GX40B_IMAGE_SIZE, 0xFF);
    const std::string videoOption = run.videoOption ? run.videoOption : "";
    if (videoOption == "-h400")
    {
        gx40 = PseudoRandomBytes(gx40.size(), 3);
        simtest::WriteFile(dir / "h400.bin", gx40);
        args.insert(args.end(), {"-h400", dir / "h400.bin"});
    }
    else if (videoOption == "-h450")
    {
        // S-records at the start of the sent part and in its last sector.
        const std::vector<uint8_t> first = PseudoRandomBytes(32, 4);
        const std::vector<uint8_t> last = PseudoRandomBytes(32, 5);
        const std::string records =
            MakeS2(0x100000, first) + "\n" + MakeS2(0x7F0000, last) + "\nS804000000FB\n";
        simtest::WriteFile(dir / "h450.s28", Bytes(records.begin(), records.end()));
        std::copy(first.begin(), first.end(), gx40b.begin());
        std::copy(last.begin(), last.end(), gx40b.begin() + 0x6F0000);
        args.insert(args.end(), {"-h450", dir / "h450.s28"});
    }

    LogCapture log;
    WizardFixture wizard(StepsWithBoardLoaders());
    wxArrayString argList;
    for (const std::string& a : args)
        argList.push_back(wxString::FromUTF8(a.c_str()));
    CCommandLineError error;
    ASSERT_TRUE(StateOf(wizard).ParseCommandLine(argList, error)) << error.message.english;
    wizard->GoToStep(RunStep::Welcome);
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::Finished; }, LOAD_LIMIT_MS)) << log.All();

    const CUpgradeSetup& setup = StateOf(wizard);
    const std::vector<wxString> summary = SummaryTexts(wizard.Get());
    EXPECT_TRUE(HasRow(summary, setup.m_plan.m_target.GetModuleName(MODULE_DSP), RunningRow(setup, MODULE_DSP))) << log.All();
    if (!videoOption.empty())
    {
        EXPECT_TRUE(HasRow(summary, setup.m_plan.m_target.GetModuleName(MODULE_VIDEO), RunningRow(setup, MODULE_VIDEO))) << log.All();
    }
    else
    {
        EXPECT_EQ(ModuleResult::None, setup.m_outcome.m_results[MODULE_VIDEO]);
    }
    EXPECT_TRUE(wizard.m_asked.empty());

    EXPECT_TRUE(unit.Memory("dsp-master") == LittleEndian(master));
    EXPECT_TRUE(unit.Memory("dsp-slave") == LittleEndian(slave));
    if (videoOption == "-h400")
    {
        EXPECT_TRUE(unit.Memory("gx40") == gx40);
    }
    if (videoOption == "-h450")
    {
        EXPECT_TRUE(log.Has("2 sector(s) to program")) << log.All();
        EXPECT_TRUE(unit.Memory("gx40b") == gx40b);
    }
}

// Covers both DSPs with an H450 file, a slave alone with an H400 file, and a master alone with no
// video file. The lambda turns each row's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Files, CommandLineRun,
    testing::Values(FileRun{"dsp_master_and_slave_with_h450", "H450", true, true, "-h450"},
                    FileRun{"dsp_null_master_with_h400", "H400", false, true, "-h400"},
                    FileRun{"dsp_master_only", "H450", true, false, nullptr}),
    [](const testing::TestParamInfo<FileRun>& info) { return std::string(info.param.name); });

// The DSP from files against a unit that takes the bytes at the line's pace (115200 bit/s): the
// port takes the master's 64 KiB at once, seconds before they have crossed the line, and the wait
// for the unit's "OK" before the slave begins only once they have. No question, both images in.
TEST(WizardRun, ADspLoadAtLineRateGoesIn)
{
    StatefulUnit unit("H450", {"--line-rate"});
    ASSERT_FALSE(unit.Port().empty());
    const std::vector<uint32_t> master = Words(16384, 1);
    const std::vector<uint32_t> slave = Words(1024, 2);
    const std::vector<std::string> args = {"k3xx-loader", "-com", unit.Port().ToStdString(), "-dsp",
                                           WriteDspFile(unit.Dir(), "master.txt", master),
                                           WriteDspFile(unit.Dir(), "slave.txt", slave)};
    LogCapture log;
    WizardFixture wizard(StepsWithBoardLoaders());
    wxArrayString argList;
    for (const std::string& a : args)
        argList.push_back(wxString::FromUTF8(a.c_str()));
    CCommandLineError error;
    ASSERT_TRUE(StateOf(wizard).ParseCommandLine(argList, error)) << error.message.english;
    wizard->GoToStep(RunStep::Welcome);
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::Finished; }, LOAD_LIMIT_MS)) << log.All();
    EXPECT_EQ(ModuleResult::ProgramOk, StateOf(wizard).m_outcome.m_results[MODULE_DSP]) << log.All();
    EXPECT_TRUE(wizard.m_asked.empty()) << log.All();
    EXPECT_TRUE(unit.Memory("dsp-master") == LittleEndian(master));
    EXPECT_TRUE(unit.Memory("dsp-slave") == LittleEndian(slave));
}

// Ticks of the firmware page.
void Tick(wxWindow* wizard, bool main, bool dsp, bool video)
{
    // All three boxes are set, ticked or not, so neither the page's defaults nor an earlier pass
    // decides what is loaded. The firmware page must be the current one.
    Named<wxCheckBox>(wizard, "ID_MAIN_LOAD")->SetValue(main);
    Named<wxCheckBox>(wizard, "ID_DSP_LOAD")->SetValue(dsp);
    Named<wxCheckBox>(wizard, "ID_VIDEO_LOAD_1")->SetValue(video);
}

// From detection through the hardware, options and firmware pages to the summary.
void PassThroughTheWizard(WizardFixture& wizard, LogCapture& log, bool main, bool dsp, bool video)
{
    // Detection takes its own time and needs a wait, whereas the pages after it change within the
    // press of Next. A failed ASSERT leaves only this helper; the calling test goes on to its own
    // checks.
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::SelectHardware; }, DETECTION_LIMIT_MS)) << log.All();
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_EQ(wizard->GetCurrentStep(), RunStep::SelectVideoOptions);
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_EQ(wizard->GetCurrentStep(), RunStep::SelectFirmware);
    Tick(wizard.Get(), main, dsp, video);
    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::Finished; }, LOAD_LIMIT_MS)) << log.All();
}

TEST(WizardRun, DetectedUnitGetsItsDspAndVideoFirmwareAndASecondPassSendsNoSector)
{
    StatefulUnit unit("H450");
    ASSERT_FALSE(unit.Port().empty());
    LogCapture log;
    WizardFixture wizard(StepsWithBoardLoaders());
    StateOf(wizard).m_options.m_auto = true;
    StateOf(wizard).m_options.m_commandLinePort = unit.Port();
    wizard->GoToStep(RunStep::Welcome);

    PassThroughTheWizard(wizard, log, false, true, true);
    const CUpgradeSetup& setup = StateOf(wizard);
    std::vector<wxString> summary = SummaryTexts(wizard.Get());
    EXPECT_TRUE(HasRow(summary, "DSP", RunningRow(setup, MODULE_DSP))) << log.All();
    EXPECT_TRUE(HasRow(summary, setup.m_plan.m_target.GetModuleName(MODULE_VIDEO), RunningRow(setup, MODULE_VIDEO))) << log.All();
    EXPECT_TRUE(log.InOrder({"start DSP upgrade", "2 image(s) to download", "DSP upgrade completed successfully",
                             "start H450 upgrade", "H450 upgrade completed successfully"}))
        << log.All();

    // Again, the video board only: it already holds the image.
    ASSERT_TRUE(Press(wizard.Get(), "ID_PREV"));
    PassThroughTheWizard(wizard, log, false, false, true);
    summary = SummaryTexts(wizard.Get());
    EXPECT_TRUE(HasRow(summary, setup.m_plan.m_target.GetModuleName(MODULE_VIDEO), RunningRow(setup, MODULE_VIDEO))) << log.All();
    EXPECT_TRUE(log.Has("0 sector(s) to program")) << log.All();
    EXPECT_TRUE(wizard.m_asked.empty());

    const DspImageRecord& sb70 = DSP_IMAGES[2];
    EXPECT_TRUE(unit.Memory("dsp-master") ==
                LittleEndian(std::vector<uint32_t>(sb70.master, sb70.master + sb70.masterWords)));
    EXPECT_TRUE(unit.Memory("dsp-slave") ==
                LittleEndian(std::vector<uint32_t>(sb70.slave, sb70.slave + sb70.slaveWords)));
    EXPECT_TRUE(unit.Memory("gx40b") == Bytes(GX40B_IMAGE, GX40B_IMAGE + GX40B_IMAGE_SIZE));
}

// The program's own step list: main, DSP and video firmware in one pass, each row of the
// summary "Program OK, now running" what the program carries.
TEST(WizardRun, ProgramsOwnStepsLoadMainDspAndVideoInOnePass)
{
    StatefulUnit unit("H450");
    ASSERT_FALSE(unit.Port().empty());
    LogCapture log;
    WizardFixture wizard(ProgramSteps());
    StateOf(wizard).m_options.m_auto = true;
    StateOf(wizard).m_options.m_commandLinePort = unit.Port();
    wizard->GoToStep(RunStep::Welcome);

    PassThroughTheWizard(wizard, log, true, true, true);
    const CUpgradeSetup& setup = StateOf(wizard);
    const std::vector<wxString> summary = SummaryTexts(wizard.Get());
    for (int module : {MODULE_MAIN, MODULE_DSP, MODULE_VIDEO})
    {
        EXPECT_TRUE(HasRow(summary, setup.m_plan.m_target.GetModuleName(module), RunningRow(setup, module)))
            << setup.m_plan.m_target.GetModuleName(module) << "\n"
            << log.All();
    }
    // Asked after the loads, the unit runs what the program carries.
    EXPECT_EQ(setup.m_plan.m_target.m_mainVersion, setup.m_outcome.m_versionsAfter[MODULE_MAIN]);
    EXPECT_EQ(setup.m_plan.m_target.m_dspVersion, setup.m_outcome.m_versionsAfter[MODULE_DSP]);
    EXPECT_EQ(setup.m_plan.m_target.m_videoVersion, setup.m_outcome.m_versionsAfter[MODULE_VIDEO]);
    EXPECT_TRUE(log.InOrder({"start main upgrade", "start DSP upgrade", "DSP upgrade completed successfully",
                             "start H450 upgrade", "H450 upgrade completed successfully"}))
        << log.All();
    EXPECT_TRUE(wizard.m_asked.empty());
    EXPECT_TRUE(unit.Memory("gx40b") == Bytes(GX40B_IMAGE, GX40B_IMAGE + GX40B_IMAGE_SIZE));
}
} // namespace
