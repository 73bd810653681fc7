/*
 * Shows a saving or restoring page, depending on the settings action, and runs the transfer on the
 * step's worker thread.
 */
#include <wx/wx.h>

#include "wizard/gui/SettingsFileStep.h"

#include "wizard/gui/LoadStep.h"
#include "run/UpgradeSetup.h"
#include "wizard/gui/SimplePanel.h"

wxIMPLEMENT_DYNAMIC_CLASS(CSettingsFileStep, wxObject);

wxWindow* CSettingsFileStep::CreatePanel(wxWindow* parent)
{
    m_dialog = parent;
    m_panel = CreateLoadPage(parent, m_setup->m_options.m_settingsAction == SettingsFileAction::Backup
                                         ? _("Saving user settings...")
                                         : _("Restoring user settings..."));
    return m_panel;
}

wxThread::ExitCode CSettingsFileStep::Entry()
{
    // The cast relies on m_panel being the page from CreatePanel, which must have run before the
    // thread starts.
    RunLoadStep(*this, *static_cast<SimplePanel*>(m_panel), *m_run);
    return 0;
}
