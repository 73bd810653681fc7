// The status a script gets: 0 for an interactive run; for a run from files, 0 only when every
// module it was to load reports "Program OK".
#include "app/ExitStatus.h"
#include "wizard/UpgradeSetup.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
struct Case
{
    const char* what;
    bool fromFile;
    bool recovery;
    bool mainLoaded;
    std::vector<std::pair<int, const char*>> selectedWithResult; // "" for no result
    int status;
};
} // namespace

TEST(ExitStatus, FollowsTheResultsOfARunFromFiles)
{
    const Case cases[] = {
        {"interactive run, whatever happened", false, false, false, {{MODULE_MAIN, "Program Error"}}, 0},
        {"every module loaded", true, false, true, {{MODULE_MAIN, "Program OK"}, {MODULE_DSP, "Program OK"}}, 0},
        {"one module failed", true, false, true, {{MODULE_MAIN, "Program OK"}, {MODULE_DSP, "Checksum Error"}}, 1},
        {"a module never loaded", true, false, false, {{MODULE_VIDEO, ""}}, 1},
        {"no unit found", true, false, false, {{MODULE_DSP, ""}}, 1},
        {"recovered", true, true, true, {{MODULE_MAIN, ""}}, 0},
        {"recovery failed", true, true, false, {{MODULE_MAIN, ""}}, 1},
        {"recovered, but the DSP was not loaded", true, true, true, {{MODULE_MAIN, ""}, {MODULE_DSP, ""}}, 1},
    };
    for (const Case& c : cases)
    {
        CUpgradeSetup setup;
        setup.m_fromFile = c.fromFile;
        setup.m_recoveryMode = c.recovery;
        setup.m_mainLoaded = c.mainLoaded;
        for (const auto& module : c.selectedWithResult)
        {
            setup.m_selected[module.first] = true;
            setup.m_results[module.first] = module.second;
        }
        EXPECT_EQ(c.status, RunExitStatus(setup)) << c.what;
    }
}
