// The run's loads from the setup when there is no open port to the unit (none was found, or it
// went away): no attempt and no question, since neither a retry nor a power cycle could change
// that, and the module's result is Error, so that the summary shows it and the run fails.
#include "run/MainLoadRun.h"
#include "run/RunLoads.h"
#include "serial/ComPort.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

#include "ModuleResultPrinting.h"
#include "LogCapture.h"
#include "TestLoadHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Without a port at all, and with one that is closed.
void GivePort(CUpgradeSetup& setup, bool closedPort)
{
    if (closedPort)
        setup.m_session.m_port = std::make_unique<CComPort>();
}

TEST(MainLoadWithoutPort, IsErrorAndEndsAtTheSummary)
{
    for (const bool closedPort : {false, true})
    {
        CUpgradeSetup setup;
        GivePort(setup, closedPort);
        setup.m_plan.m_selected[MODULE_MAIN] = true;
        TestLoadHost host;
        LogCapture log;
        EXPECT_EQ(MainLoadEnd::Summary, RunMainLoad(host, setup)) << closedPort;
        EXPECT_EQ(ModuleResult::LoadError, setup.m_outcome.m_results[MODULE_MAIN]) << closedPort;
        EXPECT_EQ("start main upgrade\nno port open to the unit\n", log.Text()) << closedPort;
        EXPECT_TRUE(host.Questions().empty()) << closedPort;
        EXPECT_FALSE(setup.m_outcome.m_mainLoaded) << closedPort;
        EXPECT_FALSE(RunSucceeded(setup)) << closedPort;
    }
}

TEST(BoardLoadWithoutPort, IsErrorAndSkippedWithoutAQuestion)
{
    const struct
    {
        BoardLoad board;
        int module;
        const char* startLine;
    } cases[] = {
        {BoardLoad::Dsp, MODULE_DSP, "start DSP upgrade"},
        {BoardLoad::Gx40, MODULE_VIDEO, "start H400 upgrade"},
        {BoardLoad::Gx40b, MODULE_VIDEO, "start H450 upgrade"},
    };
    for (const auto& c : cases)
    {
        for (const bool closedPort : {false, true})
        {
            SCOPED_TRACE(c.startLine + std::string(closedPort ? ", closed port" : ", no port"));
            CUpgradeSetup setup;
            GivePort(setup, closedPort);
            setup.m_plan.m_selected[c.module] = true;
            TestLoadHost host;
            LogCapture log;
            EXPECT_EQ(LoadOutcome::Skipped, LoadBoard(setup, host, c.board, "Module"));
            EXPECT_EQ(ModuleResult::LoadError, setup.m_outcome.m_results[c.module]);
            EXPECT_EQ(std::string(c.startLine) + "\nno port open to the unit\n", log.Text());
            EXPECT_TRUE(host.Questions().empty());
            EXPECT_FALSE(RunSucceeded(setup));
        }
    }
}
} // namespace
