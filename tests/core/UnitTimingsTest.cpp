// The one table of the unit's waits and the tests' switch that shortens it.
#include "serial/UnitTimings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
TEST(UnitTimings, TheSwitchTakesOnlyAFactorAboveZeroAndAtMostOne)
{
    struct Case
    {
        const char* text;
        std::optional<double> factor;
    };
    const Case cases[] = {
        {"0.05", 0.05}, {"1", 1.0},          {"0.5", 0.5},          {"0", std::nullopt}, {"-0.1", std::nullopt},
        {"1.01", std::nullopt}, {"", std::nullopt}, {"0.05x", std::nullopt}, {"fast", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.factor, ParseTestWaitScale(c.text)) << "'" << c.text << "'";

    // This test build takes it; a malformed value is refused with the reason, never taken as "full".
    setenv(TEST_WAIT_SCALE_VARIABLE, "0.05", 1);
    TestWaitScale scale = TestWaitScaleFromEnvironment();
    EXPECT_TRUE(scale.set && scale.accepted);
    EXPECT_FALSE(UnitTimingsFor(scale).Full());
    setenv(TEST_WAIT_SCALE_VARIABLE, "fast", 1);
    scale = TestWaitScaleFromEnvironment();
    EXPECT_TRUE(scale.set);
    EXPECT_FALSE(scale.accepted);
    EXPECT_NE(std::string::npos, scale.refusal.find(TEST_WAIT_SCALE_VARIABLE)) << scale.refusal;
    EXPECT_TRUE(UnitTimingsFor(scale).Full());
    unsetenv(TEST_WAIT_SCALE_VARIABLE);
    scale = TestWaitScaleFromEnvironment();
    EXPECT_FALSE(scale.set || scale.accepted);
    EXPECT_TRUE(UnitTimingsFor(scale).Full());
}

TEST(UnitTimings, AShortenedTableKeepsThePacingAndEveryFloor)
{
    const UnitTimings full;
    EXPECT_TRUE(full.Full());
    EXPECT_TRUE(full.ScaledForTests(1.0).Full());
    EXPECT_TRUE(full.ScaledForTests(0.0).Full()) << "not a factor: nothing shortened";

    const UnitTimings scaled = full.ScaledForTests(0.05);
    EXPECT_FALSE(scaled.Full());
    // The long waits the unit needs shrink with the factor, down to their floors.
    EXPECT_EQ(505u, scaled.powerOn.ms);
    EXPECT_EQ(500u, scaled.resetPause.ms) << "floor";
    EXPECT_EQ(50u, scaled.afterRestore.ms);
    EXPECT_EQ(2000u, scaled.mainBlockAck.ms) << "floor";
    // The boot ROM's pacing, the start of a loader program and the start of the unit's firmware are
    // as long in the simulated unit as in a real one: they keep their length.
    for (const UnitWait& wait : {scaled.bootAdjustGap, scaled.bootSet9600Settle, scaled.firstStageStart,
                                 scaled.programDelay, scaled.unitStart, scaled.settingsQuiet, scaled.retrievalBackstop,
                                 scaled.detectionBreak})
        EXPECT_EQ(wait.testFloorMs, wait.ms);
    EXPECT_EQ(20u, scaled.bootAdjustGap.ms);
    EXPECT_EQ(8000u, scaled.unitStart.ms);
}
} // namespace
