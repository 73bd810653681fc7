/*
 * Shows the load page for the video firmware and runs the shared load on the worker thread.
 */
#include <wx/wx.h>

#include "wizard/gui/UpgradeGX40BStep.h"

#include "wizard/gui/LoadStep.h"
#include "run/UpgradeSetup.h"
#include "wizard/gui/SimplePanel.h"

wxIMPLEMENT_DYNAMIC_CLASS(CUpgradeGX40BStep, wxObject);

wxWindow* CUpgradeGX40BStep::CreatePanel(wxWindow* parent)
{
    m_dialog = parent;
    m_panel = CreateLoadPage(parent, _("Loading Video Firmware..."));
    return m_panel;
}

wxThread::ExitCode CUpgradeGX40BStep::Entry()
{
    // Needs the page that CreatePanel stored, so the thread must start after it.
    RunLoadStep(*this, *static_cast<SimplePanel*>(m_panel), *m_run);
    return 0;
}
