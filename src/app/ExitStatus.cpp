#include "app/ExitStatus.h"

#include "wizard/UpgradeSetup.h"

namespace
{
const int SUCCESS = 0;
const int FAILURE = 1;
} // namespace

int RunExitStatus(const CUpgradeSetup& setup)
{
    if (!setup.m_fromFile)
        return SUCCESS;
    // A backup: the unit reported settings and the file is whole. A restore: every key sent was echoed.
    if (setup.m_settingsAction != SettingsFileAction::None)
        return setup.m_settingsOk ? SUCCESS : FAILURE;
    bool anySelected = false;
    for (int module = 0; module < MODULE_COUNT; ++module)
    {
        if (!setup.m_selected[module])
            continue;
        anySelected = true;
        // A unit in recovery mode gets only its main firmware; the flag says whether it went in.
        const bool recovered = module == MODULE_MAIN && setup.m_recoveryMode && setup.m_mainLoaded;
        if (setup.m_results[module] != "Program OK" && !recovered)
            return FAILURE;
    }
    return anySelected ? SUCCESS : FAILURE;
}
