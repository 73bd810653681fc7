// Where a detection starts from: whatever kind of detection it is, the settings snapshot holds the
// defaults table again, so that keys a unit does not report never carry another unit's values.
#include "settings/UnitSettings.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

#include <gtest/gtest.h>

namespace
{
TEST(StartDetection, EveryDetectionStartsFromTheDefaultsTable)
{
    const CUnitSettings defaults;
    const struct
    {
        const char* what;
        bool fromFile;
        bool redetect;
    } kinds[] = {
        {"a fresh detection", false, false},
        {"a run from files, Previous to the detection and another unit", true, false},
        {"the re-detection after a main load that changed the build", false, true},
    };
    for (const auto& kind : kinds)
    {
        CUpgradeSetup setup;
        setup.m_options.m_fromFile = kind.fromFile;
        setup.m_plan.m_redetect = kind.redetect;
        // What the unit found before reported.
        ASSERT_TRUE(setup.m_outcome.m_settings.SetUnitBytes("Zone2.Mute", "On"));
        ASSERT_TRUE(setup.m_outcome.m_settings.SetUnitBytes("Source2.Name", "Caf\xE9"));
        StartDetection(setup);
        EXPECT_EQ(defaults.GetValues(), setup.m_outcome.m_settings.GetValues()) << kind.what;
    }
}
} // namespace
