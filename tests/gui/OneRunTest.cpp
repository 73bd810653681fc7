// The same detected units through the wizard's pages, confirmed as proposed, and through the core
// decisions that k3xx-flash takes without pages: the same target, configuration word, redetect
// decision, ticks and stamped main image.
#include "RunStateForTests.h"
#include "StepTestSupport.h"

#include "run/UnitRun.h"
#include "wizard/gui/StepTable.h"
#include "run/RunDecisions.h"

#include "DetectedUnit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
struct UnitCase
{
    const char* what;
    const char* model;
    const char* build;
    const char* config; // as the unit reports it ("" for no answer)
    const char* mainVersion;
    const char* dspVersion;
    const char* videoVersion;
    uint32_t word;      // the word the unit must get
    bool redetect;      // the main firmware changes before anything else
};

void PrintTo(const UnitCase& c, std::ostream* os)
{
    *os << c.what;
}

const UnitCase UNITS[] = {
    {"K330 H450 with the H450P option", "K330", "K330_GX40B_DAB", "01000000", "v1.39", "v1.05b", "v1.06", 0x01000100,
     true},
    {"K340 H450 with foreign bits", "K340", "K340_GX40B_XM", "0011FF37", "v1.20", "v1.05b", "v1.06", 0x00000137, true},
    {"K310 H400 with foreign bits", "K310", "K310_GX40_DAB", "ABCDEF12", "v1.20", "", "v1.00", 0x00000012, false},
    {"K330 that did not answer Video.Config?", "K330", "K330_GX40B_XM", "", "v1.39", "v1.05b", "v1.06", 0x00000100,
     true},
    {"K310 H420, word as the page leaves it", "K310", "K310_GX40B_DAB", "10000000", "v1.38", "v1.05b", "v1.05",
     0x10000000, false},
    {"K300 H450 current everywhere", "K300", "K300_GX40B_XM", "00000100", "v1.39", "v1.05b", "v1.06", 0x00000100,
     false},
};

void Detected(CUpgradeSetup& setup, const UnitCase& unit)
{
    ::Detected(setup, ReadUnit{unit.model, unit.build, unit.config, unit.mainVersion, unit.dspVersion,
                               unit.videoVersion});
}

// The stamped main image that the main loader would send.
std::vector<uint8_t> MainImage(CUpgradeSetup& setup)
{
    const uint8_t* data = static_cast<const uint8_t*>(setup.m_plan.m_mcuData.GetImageData(0));
    if (data == nullptr)
        return {};
    return std::vector<uint8_t>(data, data + setup.m_plan.m_mcuData.GetImageSize(0));
}

// Stops a driven run at the firmware choice, with what it proposed.
struct ModuleChoiceSeen : CRunHost
{
    bool ChooseModules(const CUpgradeSetup&, ModuleFlags& modules) override
    {
        asked = true;
        proposed = modules;
        return false;
    }

    bool asked = false;
    ModuleFlags proposed{};
};

class OneRun : public testing::TestWithParam<UnitCase>
{
};
} // namespace

TEST_P(OneRun, PagesConfirmedAsProposedAndTheCoreGiveTheSameTarget)
{
    const UnitCase& unit = GetParam();

    // The wizard: every page confirmed with Next as it stands.
    WizardFixture wizard(StepsWithStandInLoaders());
    CUpgradeSetup& paged = StateOf(wizard);
    Detected(paged, unit);
    wizard->GoToStep(RunStep::SelectHardware);
    while (wizard->GetCurrentStep() < RunStep::SelectFirmware)
        ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ModuleFlags pageTicks{};
    const bool pageShown = wizard->GetCurrentStep() == RunStep::SelectFirmware;
    if (pageShown)
    {
        wxWindow* page = PageOf(wizard.Get());
        const char* const boxes[MODULE_COUNT] = {"ID_MAIN_LOAD", "ID_DSP_LOAD", "ID_VIDEO_LOAD_1", "ID_VIDEO_LOAD_2",
                                                 "ID_UART_LOAD"};
        for (int module = 0; module < MODULE_COUNT; ++module)
            pageTicks[module] = Named<wxCheckBox>(page, boxes[module])->GetValue();
    }

    // The run driven without pages, as k3xx-flash drives it, up to the firmware choice.
    CUpgradeSetup core;
    Detected(core, unit);
    CUnitRun run(core);
    ModuleChoiceSeen host;
    run.Drive(host, RunStep::Detect, RunStep::SelectHardware);
    const bool coreShows = host.asked;

    EXPECT_EQ(unit.word, paged.m_plan.m_target.m_hardwareConfig);
    EXPECT_EQ(unit.word, core.m_plan.m_target.m_hardwareConfig);
    EXPECT_EQ(paged.m_plan.m_target.m_build, core.m_plan.m_target.m_build);
    EXPECT_EQ(paged.m_plan.m_target.m_audioBoard, core.m_plan.m_target.m_audioBoard);
    EXPECT_EQ(paged.m_plan.m_target.m_videoBoard, core.m_plan.m_target.m_videoBoard);
    EXPECT_EQ(paged.m_plan.m_target.m_tuner, core.m_plan.m_target.m_tuner);
    EXPECT_EQ(unit.redetect, paged.m_plan.m_redetect);
    EXPECT_EQ(unit.redetect, core.m_plan.m_redetect);
    EXPECT_EQ(pageShown, coreShows);
    EXPECT_EQ(!unit.redetect, coreShows);
    EXPECT_EQ(MainLoadRuns(paged), MainLoadRuns(core));
    if (coreShows)
    {
        EXPECT_EQ(pageTicks, host.proposed);
    }

    const std::vector<uint8_t> pagedImage = MainImage(paged);
    ASSERT_FALSE(pagedImage.empty()) << "no main image chosen for " << paged.m_plan.m_target.m_build;
    EXPECT_TRUE(pagedImage == MainImage(core)) << "the stamped main images differ";
    EXPECT_EQ(paged.m_plan.m_dspData.GetVersion(), core.m_plan.m_dspData.GetVersion());
}

INSTANTIATE_TEST_SUITE_P(DetectedUnits, OneRun, testing::ValuesIn(UNITS));
