/*
 * Runs the main firmware load as a wizard step. Unlike the board steps it calls its load directly
 * rather than through RunBoardLoad, because the load can end in three ways, one of which sends the
 * wizard back to detection. Entry needs the page from CreatePanel to build its host.
 */
#include <wx/wx.h>

#include "loaders/gui/UpgradeMCUStep.h"

#include "loaders/gui/LoadStep.h"
#include "loaders/MainLoad.h"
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
    CStepLoadHost host(*this, *static_cast<SimplePanel*>(m_panel));
    switch (RunMainLoad(host, *m_setup, FrontEndMainLoadOptions()))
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
