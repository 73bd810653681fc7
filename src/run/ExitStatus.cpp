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
    return RunSucceeded(setup) ? SUCCESS : FAILURE;
}
