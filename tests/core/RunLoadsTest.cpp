// The run's loads from the setup when there is no open port to the unit (none was found, or it
// went away): no attempt and no question, since neither a retry nor a power cycle could change
// that, and the module's result is Error, so that the summary shows it and the run fails.
#include "run/MainLoadRun.h"
#include "run/RunLoads.h"
#include "serial/ComPort.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

#include "FirmwareTestSupport.h"
#include "ModuleResultPrinting.h"
#include "SerialTestPty.h"
#include "TempDir.h"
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
// DSP files that do not fit the unit's board are not sent: no byte goes to the unit, no retry is
// offered (none could make them fit), the result is Error and the log says why.
TEST(DspLoadOfFilesThatDoNotFitTheBoard, SendsNothingAndSaysWhy)
{
    TempDir dir;
    SerialTestPty unit;
    CUpgradeSetup setup;
    setup.m_session.m_port = std::make_unique<CComPort>();
    ASSERT_TRUE(setup.m_session.m_port->Open(unit.Name(), 115200));
    ASSERT_TRUE(setup.m_plan.m_dspData.LoadFromFile(WriteDspFile(dir, "master.txt", {1, 2, 3}), 0));
    ASSERT_TRUE(setup.m_plan.m_dspData.LoadFromFile(WriteDspFile(dir, "slave.txt", {4, 5}), 1));
    ASSERT_TRUE(setup.m_plan.m_dspData.SelectBoard(0)); // SB60: no slave DSP
    setup.m_plan.m_selected[MODULE_DSP] = true;
    TestLoadHost host;
    LogCapture log;
    EXPECT_EQ(LoadOutcome::Skipped, LoadBoard(setup, host, BoardLoad::Dsp, "DSP"));
    EXPECT_EQ(ModuleResult::LoadError, setup.m_outcome.m_results[MODULE_DSP]);
    EXPECT_EQ("start DSP upgrade\nthe SB60 board has no slave DSP for the slave image of 2 words\n", log.Text());
    EXPECT_TRUE(host.Questions().empty());
    EXPECT_EQ("", unit.Receive(1, 200)) << "nothing went to the unit";
}
} // namespace
