// The check after the loads: a module that went in runs when the unit reports the version of the
// image that was loaded, by the same order of versions as the firmware page's ticks, in recovery
// mode as in a normal run.
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

#include <gtest/gtest.h>

TEST(VersionCheck, ComparesAsTheTicksDoInEveryMode)
{
    struct Case
    {
        const char* what;
        bool recovery;
        const char* image;    // the loaded image's version
        const char* reported; // what the unit says after the load
        ModuleResult expected;
    };
    const Case cases[] = {
        {"the image's version", false, "v1.39", "v1.39", ModuleResult::ProgramOk},
        {"a beta 0 is its release", false, "v1.39", "v1.39 beta 0", ModuleResult::ProgramOk},
        {"letters differ", false, "v1.05b", "v1.05B", ModuleResult::NotRunning},
        {"the old version", false, "v1.39", "v1.38", ModuleResult::NotRunning},
        {"no version", false, "v1.39", "", ModuleResult::NotRunning},
        {"recovered and running it", true, "v1.39", "v1.39", ModuleResult::ProgramOk},
        {"recovered, still its old firmware", true, "v1.39", "v1.36", ModuleResult::NotRunning},
        {"recovered, no version", true, "v1.39", "", ModuleResult::NotRunning},
    };
    for (const Case& c : cases)
    {
        CUpgradeSetup setup;
        setup.m_session.m_recoveryMode = c.recovery;
        setup.m_plan.m_target.m_mainVersion = c.image;
        setup.m_outcome.m_results[MODULE_MAIN] = ModuleResult::ProgramOk;
        const wxString versions[MODULE_COUNT] = {c.reported};
        RecordVersionsAfterLoad(setup, versions);
        EXPECT_EQ(c.expected, setup.m_outcome.m_results[MODULE_MAIN]) << c.what;
        EXPECT_EQ(wxString(c.reported), setup.m_outcome.m_versionsAfter[MODULE_MAIN]) << c.what;
    }
}

TEST(VersionCheck, ARecoveryKnowsTheVersionOfTheImageItLoads)
{
    CUpgradeSetup setup;
    setup.m_session.m_recoveryMode = true;
    ASSERT_TRUE(setup.m_plan.m_target.SetModel("K330"));
    ASSERT_TRUE(setup.m_plan.m_target.ParseBuildString("K330_GX40B_DAB"));
    ASSERT_TRUE(setup.SelectImages());
    EXPECT_FALSE(setup.m_plan.m_target.m_mainVersion.empty());
    EXPECT_EQ(setup.m_plan.m_mcuData.GetVersion(), setup.m_plan.m_target.m_mainVersion);
}
