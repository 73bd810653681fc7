/*
 * Shows the load page for the DSP firmware and runs the shared load on the worker thread.
 */
#include <wx/wx.h>

#include "wizard/gui/UpgradeDSPStep.h"

#include "wizard/gui/LoadStep.h"
#include "run/UpgradeSetup.h"
#include "wizard/gui/SimplePanel.h"

wxIMPLEMENT_DYNAMIC_CLASS(CUpgradeDSPStep, wxObject);

wxWindow* CUpgradeDSPStep::CreatePanel(wxWindow* parent)
{
    m_dialog = parent;
    m_panel = CreateLoadPage(parent, _("Loading DSP Firmware..."));
    return m_panel;
}

wxThread::ExitCode CUpgradeDSPStep::Entry()
{
    // Needs the page that CreatePanel stored, so the thread starts after it.
    RunLoadStep(*this, *static_cast<SimplePanel*>(m_panel), *m_run);
    return 0;
}
