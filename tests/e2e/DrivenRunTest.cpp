// A whole run driven without pages against the unit simulator, as a third front end would drive
// it: a host that shows nothing, asks no one and takes every proposal. The unit's old firmware is
// replaced module by module, the settings come back, and the one rule of success holds.
#include "LogCapture.h"
#include "run/MainLoadRun.h"
#include "SimHarness.h"
#include "TempDir.h"

#include "loaders/ModuleResults.h"
#include "run/UnitRun.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"
#include "TestTimings.h"

#include <gtest/gtest.h>

namespace
{
// Both cases start a simulated unit, put its port and the shortened timings into a setup, and let
// a run drive itself to the end with a plain host. The setup is the shared state: its options are
// filled in before the run is built, and the plan, module results and versions are read back from
// it afterwards. The first case expects every module loaded and running its target version, the
// second a main image that is taken but never started.
const std::string FIRMWARE_DIR = std::string(K3XX_BINARY_DIR) + "/firmware";

TEST(DrivenRun, TakesEveryProposalAndLoadsTheOldModulesOfAUnit)
{
    TempDir dir;
    // All three modules start out with old versions, so that each has something to load; the muted
    // zone is a user setting present before the load.
    simtest::Sim sim({"--model", "K330", "--video-board", "H450", "--main-version", "v1.20", "--dsp-version",
                      "v1.00b", "--video-version", "v1.01", "--setting", "Zone2.Mute=On", "--firmware",
                      FIRMWARE_DIR, "--loader-idle-ms", "300", "--work-scale", "0.1", "--state",
                      dir / "state"});
    ASSERT_FALSE(sim.PortPath().empty());
    LogCapture log;

    CUpgradeSetup setup;
    setup.m_options.m_commandLinePort = wxString::FromUTF8(sim.PortPath().c_str());
    MainLoadOptions options;
    // The settings snapshot goes into the test's own directory, next to the simulator's state.
    options.snapshotDirectory = wxString::FromUTF8(dir.Path().c_str());
    setup.m_options.m_unitTimings = UnitTimingsForTests();
    CUnitRun run(setup, options);
    CRunHost host;
    EXPECT_EQ(RunStep::Finished, run.Drive(host));

    EXPECT_EQ("K330", setup.m_session.m_detected.m_model);
    // The loop variable is both the index into the results and, on failure, the number that tells
    // which module fell short.
    for (int module : {MODULE_MAIN, MODULE_DSP, MODULE_VIDEO})
        EXPECT_EQ(ModuleResult::ProgramOk, setup.m_outcome.m_results[module]) << module << "\n" << log.Text();
    EXPECT_TRUE(setup.m_outcome.m_settingsOk) << setup.m_outcome.m_settingsResult.english;
    EXPECT_TRUE(RunSucceeded(setup));
    EXPECT_TRUE(ModulesNotLoaded(setup).empty());
    EXPECT_FALSE(run.Setup().m_session.m_serialNumber.empty());
    // Asked afterwards, the unit runs what it was given.
    EXPECT_EQ(setup.m_plan.m_target.m_mainVersion, setup.m_outcome.m_versionsAfter[MODULE_MAIN]);
    EXPECT_EQ(setup.m_plan.m_target.m_dspVersion, setup.m_outcome.m_versionsAfter[MODULE_DSP]);
    EXPECT_EQ(setup.m_plan.m_target.m_videoVersion, setup.m_outcome.m_versionsAfter[MODULE_VIDEO]);
    // The summary row joins the result with the version the unit reported after the load, so it
    // depends on both.
    EXPECT_EQ("Program OK, now running " + setup.m_plan.m_target.m_mainVersion,
              ModuleResultRow(setup, MODULE_MAIN).english);
}

TEST(DrivenRun, AUnitThatTakesTheImageButKeepsStartingItsOldFirmwareFails)
{
    TempDir dir;
    simtest::Sim sim({"--main-version", "v1.36", "--fault-keeps-old-version", "main", "--firmware", FIRMWARE_DIR,
                      "--loader-idle-ms", "300", "--work-scale", "0.1", "--state", dir / "state"});
    ASSERT_FALSE(sim.PortPath().empty());
    LogCapture log;

    CUpgradeSetup setup;
    setup.m_options.m_commandLinePort = wxString::FromUTF8(sim.PortPath().c_str());
    MainLoadOptions options;
    options.snapshotDirectory = wxString::FromUTF8(dir.Path().c_str());
    setup.m_options.m_unitTimings = UnitTimingsForTests();
    CUnitRun run(setup, options);
    CRunHost host;
    run.Drive(host);

    // Stops here if the transfer itself failed, because the checks below are about a load that
    // went through: the unit still answers v1.36, which differs from the target, and so ends as
    // NotRunning.
    ASSERT_TRUE(setup.m_outcome.m_mainLoaded) << log.Text();
    EXPECT_EQ(ModuleResult::NotRunning, setup.m_outcome.m_results[MODULE_MAIN]) << log.Text();
    EXPECT_EQ("v1.36", setup.m_outcome.m_versionsAfter[MODULE_MAIN]);
    EXPECT_EQ("Not Running (the unit reports v1.36)", ModuleResultRow(setup, MODULE_MAIN).english);
    EXPECT_TRUE(log.Has("main not running: the unit reports v1.36, the image is " +
                        std::string(setup.m_plan.m_target.m_mainVersion.utf8_str())))
        << log.Text();
    EXPECT_TRUE(setup.m_outcome.m_settingsOk) << "the settings came back all the same";
    // A completed transfer and restored settings do not add up to success while the main module
    // runs its old version.
    EXPECT_FALSE(RunSucceeded(setup));
}
} // namespace
