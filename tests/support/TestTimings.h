// The unit's waits as the tests run them. ctest gives the tests that are not about timing the
// switch that shortens the table (K3XX_TEST_WAIT_SCALE, serial/UnitTimings.h); a test run without
// it, and a test about a wait, has the full table.
#pragma once

#include "serial/ComPort.h"
#include "serial/UnitTimings.h"

// The table this test process runs with: shortened when ctest set the switch, else full.
inline UnitTimings UnitTimingsForTests()
{
    return UnitTimingsFor(TestWaitScaleFromEnvironment());
}

// The table with one wait set to ms, for a test that plays a unit which makes that wait matter.
inline UnitTimings WithWait(UnitTimings timings, UnitWait UnitTimings::*wait, unsigned ms)
{
    (timings.*wait).ms = ms;
    return timings;
}

// A port to a simulated unit with the tests' table: for a test that is not about a wait.
class CTestPort : public CComPort
{
public:
    CTestPort() { SetTimings(UnitTimingsForTests()); }
};
