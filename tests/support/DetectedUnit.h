// A running unit as a detection leaves it in the run's state, without a unit: its model, build,
// configuration word and versions, the target's word taken from it. For tests of the choosing
// steps and the run's sequence.
#pragma once

#include "common/BuildInfo.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

#include <gtest/gtest.h>

struct ReadUnit
{
    const char* model;
    const char* build;
    const char* config; // as the unit reports it ("" for no answer)
    const char* mainVersion;
    const char* dspVersion;
    const char* videoVersion;
};

inline void Detected(CUpgradeSetup& setup, const ReadUnit& unit)
{
    CBuildInfo& d = setup.m_session.m_detected;
    ASSERT_TRUE(d.SetModel(unit.model));
    d.ParseHardwareConfig(unit.config);
    ASSERT_TRUE(d.ParseBuildString(unit.build));
    d.m_mainVersion = unit.mainVersion;
    d.m_dspVersion = unit.dspVersion;
    d.m_videoVersion = unit.videoVersion;
    d.DeduceAudioBoard();
    TakeUnitInfo(setup);
}
