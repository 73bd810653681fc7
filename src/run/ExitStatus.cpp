#include "run/ExitStatus.h"

#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

namespace
{
const int SUCCESS = 0;
const int FAILURE = 1;
} // namespace

int RunExitStatus(const CUpgradeSetup& setup)
{
    if (!setup.m_options.m_fromFile)
        return SUCCESS;
    // Only a run that is over has a final outcome: one closed while a step still worked did not
    // do all it was asked.
    const RunSummary summary = SummarizeRun(setup);
    return summary.over && summary.succeeded ? SUCCESS : FAILURE;
}
