/*
 * Runs the DSP board load as a wizard step: DspLoadRuns decides whether it takes part, CreatePanel
 * makes the page, and Entry hands that page to RunBoardLoad and finishes with the code it returns.
 */
#include <wx/wx.h>

#include "loaders/gui/UpgradeDSPStep.h"

#include "loaders/gui/LoadStep.h"
#include "wizard/RunDecisions.h"
#include "wizard/UpgradeSetup.h"
#include "wizard/gui/SimplePanel.h"

wxIMPLEMENT_DYNAMIC_CLASS(CUpgradeDSPStep, wxObject);

bool CUpgradeDSPStep::IsApplicable()
{
    return DspLoadRuns(*m_setup);
}

wxWindow* CUpgradeDSPStep::CreatePanel(wxWindow* parent)
{
    m_dialog = parent;
    m_panel = CreateLoadPage(parent, _("Loading DSP Firmware..."));
    return m_panel;
}

wxThread::ExitCode CUpgradeDSPStep::Entry()
{
    Finish(RunBoardLoad(*this, *static_cast<SimplePanel*>(m_panel), *m_setup, BoardLoad::Dsp, _("DSP")));
    return 0;
}
