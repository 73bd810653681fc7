#include <wx/wx.h>

#include "wizard/gui/LoadStep.h"

#include "run/RunSteps.h"
#include "run/UnitRun.h"
#include "run/UpgradeSetup.h"
#include "wizard/gui/SimplePanel.h"
#include "wizard/gui/StepLoadHost.h"
#include "wizard/gui/wxGaugeEx.h"

wxIMPLEMENT_DYNAMIC_CLASS(CLoadStep, wxObject);
wxIMPLEMENT_DYNAMIC_CLASS(CUpgradeMCUStep, CLoadStep);
wxIMPLEMENT_DYNAMIC_CLASS(CUpgradeDSPStep, CLoadStep);
wxIMPLEMENT_DYNAMIC_CLASS(CUpgradeGX40Step, CLoadStep);
wxIMPLEMENT_DYNAMIC_CLASS(CUpgradeGX40BStep, CLoadStep);
wxIMPLEMENT_DYNAMIC_CLASS(CSettingsFileStep, CLoadStep);
wxIMPLEMENT_DYNAMIC_CLASS(CCheckVersionsStep, CLoadStep);

SimplePanel* CreateLoadPage(wxWindow* parent, const wxString& message)
{
    SimplePanel* page = new SimplePanel(parent);
    page->m_message->SetLabel(message);
    page->m_message->Show();
    page->m_gauge->Show();
    return page;
}

wxWindow* CLoadStep::CreatePanel(wxWindow* parent)
{
    m_dialog = parent;
    const StepWork* work = WorkOfStep(m_id);
    const bool restores = m_setup->m_options.m_settingsAction == SettingsFileAction::Restore;
    const char* text = work ? (restores && work->restorePageText ? work->restorePageText : work->pageText) : nullptr;
    m_panel = CreateLoadPage(parent, text ? wxGetTranslation(text) : wxString());
    return m_panel;
}

wxThread::ExitCode CLoadStep::Entry()
{
    SimplePanel& page = *static_cast<SimplePanel*>(m_panel);
    CStepLoadHost host(*this, page);
    StepMove move = StepMove::Next();
    switch (m_id)
    {
    case RunStep::LoadMain:
        move = m_run->LoadMain(host);
        break;
    case RunStep::SettingsFile:
        move = m_run->TransferSettings(host);
        break;
    case RunStep::CheckVersions:
        move = m_run->CheckVersions(host);
        break;
    default:
        move = m_run->LoadBoard(host, m_id);
        break;
    }
    if (!IsCancelled())
        Finish(move);
    return 0;
}
