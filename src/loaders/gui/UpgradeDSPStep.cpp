#include <wx/wx.h>

#include "loaders/gui/UpgradeDSPStep.h"

#include "loaders/DspLoad.h"
#include "loaders/gui/LoadStep.h"
#include "loaders/ModuleResults.h"
#include "serial/ComPort.h"
#include "wizard/UpgradeSetup.h"
#include "wizard/gui/SimplePanel.h"
#include "wizard/gui/StepLoadHost.h"

wxIMPLEMENT_DYNAMIC_CLASS(CUpgradeDSPStep, wxObject);

bool CUpgradeDSPStep::IsApplicable()
{
    return m_setup->m_selected[MODULE_DSP];
}

wxWindow* CUpgradeDSPStep::CreatePanel(wxWindow* parent)
{
    m_dialog = parent;
    m_panel = CreateLoadPage(parent, _("Loading DSP Firmware..."));
    return m_panel;
}

wxThread::ExitCode CUpgradeDSPStep::Entry()
{
    Finish(RunBoardLoad(*this, *static_cast<SimplePanel*>(m_panel), m_setup->m_port.get(), _("DSP"),
                        m_setup->m_dspData.GetImageCount() > 0));
    return 0;
}

bool CUpgradeDSPStep::LoadFirmware()
{
    CComPort* port = m_setup->m_port.get();
    if (port == nullptr || !port->IsOpen())
    {
        wxLogMessage("start DSP upgrade");
        wxLogMessage("no port open to the unit");
        m_setup->m_results[MODULE_DSP] = module_result::LOAD_ERROR;
        return false;
    }
    CStepLoadHost host(*this, *static_cast<SimplePanel*>(m_panel));
    return LoadDspFirmware(*port, host, m_setup->m_dspData, m_setup->m_results[MODULE_DSP]);
}
