/*
 * Runs the GX40B load as a wizard step. Gx40bLoadRuns decides whether it takes part; Entry relies
 * on m_panel being the SimplePanel made by CreatePanel and finishes with the code that
 * RunBoardLoad returns.
 */
#include <wx/wx.h>

#include "loaders/gui/UpgradeGX40BStep.h"

#include "loaders/gui/LoadStep.h"
#include "wizard/RunDecisions.h"
#include "wizard/UpgradeSetup.h"
#include "wizard/gui/SimplePanel.h"

wxIMPLEMENT_DYNAMIC_CLASS(CUpgradeGX40BStep, wxObject);

bool CUpgradeGX40BStep::IsApplicable()
{
    return Gx40bLoadRuns(*m_setup);
}

wxWindow* CUpgradeGX40BStep::CreatePanel(wxWindow* parent)
{
    m_dialog = parent;
    m_panel = CreateLoadPage(parent, _("Loading Video Firmware..."));
    return m_panel;
}

wxThread::ExitCode CUpgradeGX40BStep::Entry()
{
    Finish(RunBoardLoad(*this, *static_cast<SimplePanel*>(m_panel), *m_setup, BoardLoad::Gx40b, _("Video")));
    return 0;
}
