/*
 * Loads the DSP images into the unit as one wizard step. The page comes from CreatePanel, which
 * must run before Entry because the load host built in Entry casts m_panel back to SimplePanel.
 * Entry decides whether a retry question makes sense, and LoadFirmware does one attempt and
 * records its result in the shared setup.
 */
#include <wx/wx.h>

#include "loaders/UpgradeDSPStep.h"

#include "loaders/DspLoad.h"
#include "loaders/LoadStep.h"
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
    CStepLoadHost host(*this, *static_cast<SimplePanel*>(m_panel));
    CComPort* port = m_setup->m_port;
    if (port == nullptr || !port->IsOpen() || m_setup->m_dspData.GetImageCount() == 0)
    {
        // No unit to talk to or no image to send: another attempt could not change that, so
        // the failure goes to the summary without a question.
        LoadFirmware();
        Finish(STEP_NEXT);
        return 0;
    }
    // The lambda is one attempt, which LoadWithRetry can run again. Only the outcome Terminated
    // leads to STEP_FINISHED; a load or a skip goes on with STEP_NEXT.
    Finish(StepCodeAfterLoad(LoadWithRetry(*port, host, _("DSP"), [this] { return LoadFirmware(); })));
    return 0;
}

bool CUpgradeDSPStep::LoadFirmware()
{
    CComPort* port = m_setup->m_port;
    // Checked here too because Entry also calls this without an open port, so that the log lines
    // and the LOAD_ERROR result are still recorded.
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
