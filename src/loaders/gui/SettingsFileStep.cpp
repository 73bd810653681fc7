/*
 * Saves the unit's user settings to a file or sends the settings of a file back to it, as the
 * setup's action asks. Entry works on the port already open in the setup and leaves a flag and a
 * result text there for later use. Every end that is not a cancellation goes to STEP_FINISHED.
 */
#include <wx/wx.h>

#include "loaders/gui/SettingsFileStep.h"

#include "loaders/gui/LoadStep.h"
#include "serial/ComPort.h"
#include "settings/SettingsFile.h"
#include "steps/gui/StepTable.h"
#include "wizard/UpgradeSetup.h"
#include "wizard/gui/SimplePanel.h"
#include "wizard/gui/StepLoadHost.h"

wxIMPLEMENT_DYNAMIC_CLASS(CSettingsFileStep, wxObject);

namespace
{
// Only the total shown in the backup's result text; BackupSettings is not given it.
const size_t SETTINGS_COUNT = 615;
} // namespace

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
    CUpgradeSetup& setup = *m_setup;
    CStepLoadHost host(*this, *static_cast<SimplePanel*>(m_panel));
    CComPort* port = setup.m_port.get();
    // Cleared first, so that the early returns below leave the run marked as not successful.
    setup.m_settingsOk = false;
    if (port == nullptr || !port->IsOpen())
    {
        wxLogMessage("no port open to the unit");
        setup.m_settingsResult = _("Error");
        Finish(STEP_FINISHED);
        return 0;
    }

    if (setup.m_settingsAction == SettingsFileAction::Backup)
    {
        const SettingsBackupResult result = BackupSettings(*port, host, setup.m_settings,
                                                           setup.m_detected.m_mainVersion, setup.m_logSettings,
                                                           setup.m_settingsFile);
        // After a cancellation the step ends without Finish and without a result text.
        if (IsCancelled())
            return 0;
        // A partial backup counts as a success: 600 of 615 reported and the file written is
        // enough.
        setup.m_settingsOk = result.reported > 0 && result.written;
        if (result.written)
            setup.m_settingsResult = wxString::Format(_("Saved (%zu of %zu reported)"), result.reported, SETTINGS_COUNT);
        else if (result.reported == 0)
            setup.m_settingsResult = _("Not saved (the unit reported no settings)");
        else
            setup.m_settingsResult = wxString::Format(_("Not saved (%s could not be written)"), setup.m_settingsFile);
    }
    else
    {
        // Sends the settings that were read from the file while the command line was parsed; the
        // file is not opened again here.
        const SettingsRestoreResult result = RestoreSettings(*port, host, setup.m_settingsFromFile, setup.m_logSettings);
        if (result.cancelled || IsCancelled())
            return 0;
        // Stricter than the backup: with 10 sent and 9 echoed the text reads "Restored (9 of 10
        // echoed)" and the flag stays false.
        setup.m_settingsOk = result.sent > 0 && result.echoed == result.sent;
        setup.m_settingsResult = wxString::Format(_("Restored (%zu of %zu echoed)"), result.echoed, result.sent);
    }
    wxLogMessage("user settings: %s", setup.m_settingsResult);
    Finish(STEP_FINISHED);
    return 0;
}
