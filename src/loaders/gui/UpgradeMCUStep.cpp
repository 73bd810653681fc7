#include <wx/wx.h>

#include "loaders/gui/UpgradeMCUStep.h"

#include "loaders/gui/LoadStep.h"
#include "loaders/MainLoad.h"
#include "loaders/ModuleResults.h"
#include "serial/ComPort.h"
#include "steps/gui/StepTable.h"
#include "wizard/RunDecisions.h"
#include "wizard/UpgradeSetup.h"
#include "wizard/gui/SimplePanel.h"
#include "wizard/gui/StepLoadHost.h"

wxIMPLEMENT_DYNAMIC_CLASS(CUpgradeMCUStep, wxObject);

bool CUpgradeMCUStep::IsApplicable()
{
    return MainLoadRuns(*m_setup);
}

wxWindow* CUpgradeMCUStep::CreatePanel(wxWindow* parent)
{
    m_dialog = parent;
    m_panel = CreateLoadPage(parent, _("Loading Main Firmware..."));
    return m_panel;
}

wxThread::ExitCode CUpgradeMCUStep::Entry()
{
    CComPort* port = m_setup->m_port.get();
    if (port == nullptr || !port->IsOpen())
    {
        // No unit to talk to: neither a retry nor a power cycle could change that.
        wxLogMessage("start main upgrade");
        wxLogMessage("no port open to the unit");
        m_setup->m_results[MODULE_MAIN] = module_result::LOAD_ERROR;
        Finish(STEP_FINISHED);
        return 0;
    }
    CStepLoadHost host(*this, *static_cast<SimplePanel*>(m_panel));
    switch (RunMainLoad(*port, host, *m_setup, FrontEndMainLoadOptions()))
    {
    case MainLoadEnd::Summary:
        Finish(STEP_FINISHED);
        break;
    case MainLoadEnd::Redetect:
        Finish(STEP_DETECT);
        break;
    case MainLoadEnd::NextStep:
        Finish(STEP_NEXT);
        break;
    }
    return 0;
}

bool CUpgradeMCUStep::LoadFirmware()
{
    CComPort* port = m_setup->m_port.get();
    if (port == nullptr || !port->IsOpen())
        return false;
    CStepLoadHost host(*this, *static_cast<SimplePanel*>(m_panel));
    return LoadMainFirmware(*port, host, *m_setup);
}
