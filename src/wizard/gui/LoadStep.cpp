/*
 * Runs one step's work on the unit behind a page with a message and a bar. CreatePanel picks the
 * page's texts and Entry the call on the run, both by m_id, so the classes registered here need no
 * code of their own. CreatePanel must come before Entry, which draws its host's page from m_panel.
 */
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
    page->m_progress->Show();
    return page;
}

wxString LoadPageHeading(const LoadPosition& position)
{
    // A count of zero marks a step that is not one of the run's loads, and the caller then leaves
    // the title alone.
    if (position.count == 0)
        return wxString();
    wxString text = _("Module <NUMBER> of <COUNT>\n\nDo not switch the unit off or unplug the cable while the "
                      "firmware loads.");
    // Number 2 and count 3 give "Module 2 of 3" above the warning.
    text.Replace(wxS("<NUMBER>"), wxString::Format("%d", position.number));
    text.Replace(wxS("<COUNT>"), wxString::Format("%d", position.count));
    return text;
}

wxWindow* CLoadStep::CreatePanel(wxWindow* parent)
{
    m_dialog = parent;
    const StepWork* work = WorkOfStep(m_id);
    const bool restores = m_setup->m_options.m_settingsAction == SettingsFileAction::Restore;
    // The restore text is used when the settings action is Restore and the table's entry has such
    // a text; else the entry's usual page text. A step without an entry gets an empty message.
    const char* text = work ? (restores && work->restorePageText ? work->restorePageText : work->pageText) : nullptr;
    SimplePanel* page = CreateLoadPage(parent, text ? wxGetTranslation(text) : wxString());
    // A module's load says which of the run's loads it is, and what must not happen meanwhile.
    const wxString heading = LoadPageHeading(PositionOfLoad(*m_setup, m_id));
    if (!heading.empty())
    {
        page->m_title->SetLabel(heading);
        page->m_title->Show();
    }
    m_panel = page;
    return m_panel;
}

wxThread::ExitCode CLoadStep::Entry()
{
    // The cast holds because CreatePanel stored a SimplePanel in m_panel.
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
        // Any id without a case above is taken as a board load, and the id tells the run which
        // board. A new step that loads no board therefore needs its own case.
        move = m_run->LoadBoard(host, m_id);
        break;
    }
    if (!IsCancelled())
        Finish(move);
    return 0;
}
