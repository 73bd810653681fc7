#include <wx/wx.h>

#include "loaders/gui/UpgradeMCUStep.h"

#include "loaders/gui/LoadStep.h"
#include "wizard/UpgradeSetup.h"
#include "wizard/gui/SimplePanel.h"

wxIMPLEMENT_DYNAMIC_CLASS(CUpgradeMCUStep, wxObject);

wxWindow* CUpgradeMCUStep::CreatePanel(wxWindow* parent)
{
    m_dialog = parent;
    m_panel = CreateLoadPage(parent, _("Loading Main Firmware..."));
    return m_panel;
}

wxThread::ExitCode CUpgradeMCUStep::Entry()
{
    RunLoadStep(*this, *static_cast<SimplePanel*>(m_panel), *m_run);
    return 0;
}
