#include "run/UpgradeSetup.h"

#include "serial/ComPort.h"
#include "serial/WireTrace.h"

UnitSession::UnitSession() = default;

// Here, where a port is a complete type, so that m_port can close it.
UnitSession::~UnitSession() = default;

void UnitSession::ForgetUnit()
{
    m_portsCheck = PortsCheck();
    m_recoveryMode = false;
    m_detected.Reset();
    m_serialNumber.clear();
}

void RunPlan::ForgetChoices()
{
    m_target.Reset();
    for (bool& selected : m_selected)
        selected = false;
    m_redetect = false;
}

void RunOutcome::Reset()
{
    for (int i = 0; i < MODULE_COUNT; ++i)
    {
        m_results[i] = ModuleResult::None;
        m_versionsAfter[i].clear();
        m_refused[i].clear();
    }
    m_mainLoaded = false;
    m_mainImageBegun = false;
    m_settings.Reset();
    // A snapshot's note belongs to the unit whose settings it holds; the next detection may find another.
    m_snapshotPath.clear();
    m_snapshotSaved.clear();
    m_snapshotCopy.clear();
    m_settingsResult.clear();
    m_settingsOk = false;
    m_cancelled = false;
    m_over = false;
}

CUpgradeSetup::CUpgradeSetup() = default;

CUpgradeSetup::~CUpgradeSetup() = default;

void CUpgradeSetup::Reset()
{
    m_session.ForgetUnit();
    m_plan.ForgetChoices();
    m_outcome.Reset();
}
