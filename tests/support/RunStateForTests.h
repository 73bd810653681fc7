// The tests' own way into a run's state: a front end sees it read only (CUnitRun::Setup), a test
// sets up the case it needs directly.
#pragma once

#include "run/UnitRun.h"
#include "run/UpgradeSetup.h"

struct RunStateForTests
{
    static CUpgradeSetup& Of(CUnitRun& run) { return run.m_setup; }
};

// The state of the run of what a pointer (or a fixture that acts as one) points to: the wizard,
// which holds its run as m_run.
template <typename Pointer>
CUpgradeSetup& StateOf(Pointer& holder)
{
    return RunStateForTests::Of(holder->m_run);
}
