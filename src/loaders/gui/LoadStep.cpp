/*
 * Builds the message-and-bar page of the load steps and turns the outcome of a load into the code
 * a step passes to Finish. RunBoardLoad joins the two ends: it wraps step and page in a host, runs
 * LoadBoard and maps what comes back.
 */
#include <wx/wx.h>

#include "loaders/gui/LoadStep.h"

#include "steps/gui/StepTable.h"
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

int StepCodeAfterLoad(LoadOutcome outcome)
{
    return outcome == LoadOutcome::Terminated ? static_cast<int>(STEP_FINISHED) : static_cast<int>(STEP_NEXT);
}

int RunBoardLoad(CUpgradeStep& step, SimplePanel& page, CUpgradeSetup& setup, BoardLoad board,
                 const wxString& moduleName)
{
    CStepLoadHost host(step, page);
    return StepCodeAfterLoad(LoadBoard(setup, host, board, moduleName));
}
