#include <wx/wx.h>

#include "loaders/gui/SettingsFileStep.h"

#include "loaders/gui/LoadStep.h"
#include "loaders/RunLoads.h"
#include "steps/gui/StepTable.h"
#include "wizard/UpgradeSetup.h"
#include "wizard/gui/SimplePanel.h"
#include "wizard/gui/StepLoadHost.h"

wxIMPLEMENT_DYNAMIC_CLASS(CSettingsFileStep, wxObject);

bool CSettingsFileStep::IsApplicable()
{
    return m_setup->m_settingsAction != SettingsFileAction::None;
}

wxWindow* CSettingsFileStep::CreatePanel(wxWindow* parent)
{
    m_dialog = parent;
    m_panel = CreateLoadPage(parent, m_setup->m_settingsAction == SettingsFileAction::Backup
                                         ? _("Saving user settings...")
                                         : _("Restoring user settings..."));
    return m_panel;
}

wxThread::ExitCode CSettingsFileStep::Entry()
{
    CStepLoadHost host(*this, *static_cast<SimplePanel*>(m_panel));
    if (RunSettingsFile(*m_setup, host))
        Finish(STEP_FINISHED);
    return 0;
}
