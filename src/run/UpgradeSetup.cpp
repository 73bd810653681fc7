#include "run/UpgradeSetup.h"

#include "serial/ComPort.h"
#include "serial/WireTrace.h"

CUpgradeSetup::CUpgradeSetup()
    : m_logSettings(false), m_fast(false), m_auto(false), m_fromFile(false), m_recoveryMode(false),
      m_redetect(false), m_mainLoaded(false)
{
    Reset();
}

// Here, where a port is a complete type, so that m_port can close it.
CUpgradeSetup::~CUpgradeSetup() = default;

void CUpgradeSetup::Reset()
{
    m_recoveryMode = false;
    m_redetect = false;
    m_mainLoaded = false;
    m_portsCheck = PortsCheck();
    m_detected.Reset();
    m_target.Reset();
    for (int i = 0; i < MODULE_COUNT; ++i)
    {
        m_selected[i] = false;
        m_results[i] = ModuleResult::None;
        m_versionsAfter[i].clear();
    }
    m_settings.Reset();
    m_serialNumber.clear();
    // A snapshot's note belongs to the unit whose settings it holds; the next detection may find another.
    m_snapshotPath.clear();
    m_settingsResult.clear();
    m_settingsOk = false;
}
