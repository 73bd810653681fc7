// The DSP and video board steps in the wizard against the unit simulator: which of them apply,
// the results they leave for the summary, and where the wizard goes after the user's answer to
// the retry question.
#include "RunStateForTests.h"
#include "SimHarness.h"
#include "GuiTestSupport.h"
#include "StepTestSupport.h"
#include "TestSteps.h"
#include "ModuleResultPrinting.h"

#include "wizard/gui/LoadStep.h"
#include "serial/ComPort.h"
#include "wizard/gui/StepTable.h"
#include "run/UpgradeSetup.h"

#include <gtest/gtest.h>

#include <wx/regex.h>

#include <map>
#include <vector>

namespace
{
const std::string FIRMWARE_DIR = std::string(K3XX_BINARY_DIR) + "/firmware";

// Test steps around the three real loader steps, so that only they talk to the unit.
wxArrayString LoaderStepClasses()
{
    wxArrayString names;
    for (int i = 0; i < 8; ++i)
        names.push_back(wxString::Format("CMaskStep%d", i));
    names.push_back(wxCLASSINFO(CUpgradeDSPStep)->GetClassName());
    names.push_back(wxCLASSINFO(CUpgradeGX40Step)->GetClassName());
    names.push_back(wxCLASSINFO(CUpgradeGX40BStep)->GetClassName());
    names.push_back("CSettingsFileStep");
    names.push_back("CMaskStep12"); // the check of the versions, passed over: only the loads talk to the unit
    names.push_back("CMaskStep13");
    return names;
}

struct StepCase
{
    const char* name;
    std::vector<std::string> simOptions;
    const char* videoBoard;  // the unit's, and the target's
    bool dspImage;           // false: no DSP board chosen and no file
    int answer;              // to every retry question
    int questions;
    const char* failure;     // how each question's first line, what went wrong, begins
    ModuleResult dspResult;
    ModuleResult videoResult; // None when the video step did not run
};

void PrintTo(const StepCase& c, std::ostream* out)
{
    *out << c.name;
}

class LoaderSteps : public testing::TestWithParam<StepCase>
{
};

TEST_P(LoaderSteps, LeaveTheirResultsAndEndWhereTheAnswerSays)
{
    const StepCase& c = GetParam();
    std::vector<std::string> options = {"--firmware", FIRMWARE_DIR, "--loader-idle-ms", "1000", "--dsp-program-ms", "100",
                                        "--video-board", c.videoBoard, "--work-scale", "0.05"};
    options.insert(options.end(), c.simOptions.begin(), c.simOptions.end());
    simtest::Sim sim(options);
    ASSERT_FALSE(sim.PortPath().empty());

    g_record.Reset();
    g_record.skipped[static_cast<size_t>(RunStep::CheckVersions)] = true;
    WizardFixture wizard(LoaderStepClasses(), c.answer);
    CUpgradeSetup& setup = StateOf(wizard);
    setup.m_session.m_port = std::make_unique<CComPort>();
    ASSERT_TRUE(setup.m_session.m_port->Open(wxString::FromUTF8(sim.PortPath().c_str()), 115200));
    setup.m_plan.m_selected[MODULE_DSP] = true;
    setup.m_plan.m_selected[MODULE_VIDEO] = true;
    setup.m_plan.m_target.m_videoBoard = std::string(c.videoBoard) == "H400" ? VIDEO_H400 : VIDEO_H450;
    if (c.dspImage)
    {
        ASSERT_TRUE(setup.m_plan.m_dspData.SelectBoard(2));
    }

    // What each load page says above and below its bar while it runs.
    std::map<RunStep, wxString> headings;
    std::vector<wxString> progress;
    wizard->GoToStep(RunStep::LoadDsp);
    EXPECT_TRUE(PumpUntil(
        [&] {
            const RunStep step = wizard->GetCurrentStep();
            if (step == RunStep::LoadDsp || step == RunStep::LoadGx40 || step == RunStep::LoadGx40b)
            {
                headings[step] = Named(PageOf(wizard.Get()), "ID_STATICTEXT1")->GetLabel();
                const wxString text = Named(PageOf(wizard.Get()), "ID_PROGRESS")->GetLabel();
                if (progress.empty() || progress.back() != text)
                    progress.push_back(text);
            }
            return step == RunStep::Finished;
        },
        120000));
    const wxString warning = "\n\nDo not switch the unit off or unplug the cable while the firmware loads.";
    // A DSP step without an image ends before a page of it can be seen.
    if (c.dspImage)
        EXPECT_EQ(headings[RunStep::LoadDsp], "Module 1 of 2" + warning);
    if (c.videoResult != ModuleResult::None)
        EXPECT_EQ(headings[std::string(c.videoBoard) == "H400" ? RunStep::LoadGx40 : RunStep::LoadGx40b],
                  "Module 2 of 2" + warning);
    // Below the bar its percent, and the time left once the pace tells.
    const wxRegEx shown("^[0-9]{1,3}%(, about ([0-9]+ min )?[0-9]+ s left)?$", wxRE_EXTENDED);
    ASSERT_FALSE(progress.empty());
    bool timeLeft = false;
    for (const wxString& text : progress)
    {
        EXPECT_TRUE(shown.Matches(text)) << text;
        timeLeft = timeLeft || text.Contains("left");
    }
    EXPECT_TRUE(timeLeft) << "the time left is never shown";
    EXPECT_EQ(setup.m_outcome.m_results[MODULE_DSP], c.dspResult);
    EXPECT_EQ(setup.m_outcome.m_results[MODULE_VIDEO], c.videoResult);
    ASSERT_EQ(wizard.m_asked.size(), static_cast<size_t>(c.questions));
    for (const AskedQuestion& question : wizard.m_asked)
    {
        EXPECT_EQ(question.caption, "Firmware Load Error - Retry?");
        // What went wrong comes first, as the log has it, then the question.
        EXPECT_TRUE(question.text.StartsWith(c.failure)) << question.text;
        EXPECT_NE(question.text.find("\n\nAn error has occured loading the DSP firmware"), wxString::npos)
            << question.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Wizard, LoaderSteps,
    testing::Values(
        StepCase{"dsp_and_gx40b", {}, "H450", true, wxYES, 0, "", ModuleResult::ProgramOk, ModuleResult::ProgramOk},
        StepCase{"dsp_and_gx40", {}, "H400", true, wxYES, 0, "", ModuleResult::ProgramOk, ModuleResult::ProgramOk},
        // a failed DSP load, retried once, then loaded
        StepCase{"dsp_retried", {"--fault-checksum", "dsp:1", "--fault-loads", "1"}, "H450", true, wxYES, 1,
                 "checksum from unit ", ModuleResult::ProgramOk, ModuleResult::ProgramOk},
        // No: the video board is loaded all the same
        StepCase{"dsp_skipped", {"--fault-checksum", "dsp:1"}, "H450", true, wxNO, 1, "checksum from unit ", ModuleResult::ChecksumError, ModuleResult::ProgramOk},
        // Cancel: straight to the summary, the video board untouched
        StepCase{"dsp_cancelled", {"--fault-checksum", "dsp:1"}, "H450", true, wxCANCEL, 1, "checksum from unit ",
                 ModuleResult::ChecksumError, ModuleResult::None},
        // no DSP image: no question, on to the video board
        StepCase{"no_dsp_image", {}, "H450", false, wxYES, 0, "", ModuleResult::LoadError, ModuleResult::ProgramOk}),
    [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });
} // namespace
