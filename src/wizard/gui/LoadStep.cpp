/*
 * Builds the page a loader step shows and carries out that step's work: the step's id picks one
 * call on the run, and the move it returns ends the step.
 */
#include <wx/wx.h>

#include "wizard/gui/LoadStep.h"

#include "run/UnitRun.h"
#include "wizard/gui/SimplePanel.h"
#include "wizard/gui/StepLoadHost.h"
#include "wizard/gui/UpgradeStep.h"
#include "wizard/gui/wxGaugeEx.h"

SimplePanel* CreateLoadPage(wxWindow* parent, const wxString& message)
{
    SimplePanel* page = new SimplePanel(parent);
    page->m_message->SetLabel(message);
    page->m_message->Show();
    page->m_gauge->Show();
    return page;
}

void RunLoadStep(CUpgradeStep& step, SimplePanel& page, CUnitRun& run)
{
    CStepLoadHost host(step, page);
    StepMove move = StepMove::Next();
    switch (step.GetId())
    {
    case RunStep::LoadMain:
        move = run.LoadMain(host);
        break;
    case RunStep::SettingsFile:
        move = run.TransferSettings(host);
        break;
    case RunStep::CheckVersions:
        move = run.CheckVersions(host);
        break;
    default:
        move = run.LoadBoard(host, step.GetId());
        break;
    }
    // Work that returns after a cancel has its move dropped, so it can't finish a step the wizard
    // has left.
    if (!step.IsCancelled())
        step.Finish(move);
}
