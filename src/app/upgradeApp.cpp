#include <wx/wx.h>

#include "app/upgradeApp.h"

#include "common/SystemText.h"
#include "serial/UnitTimings.h"

#include <cstdio>

#include "app/CommandLineHelp.h"
#include "run/ExitStatus.h"
#include "app/LicenseDialog.h"
#include "app/Shortcuts.h"
#include "app/Translations.h"
#include "app/VersionsDialog.h"
#ifndef __WXMSW__
// On Windows the icon is the resource "aaaa" (k3xx-loader.rc).
#include "wizard/gui/aaaa.xpm"
#endif
#include "app/wxMyLog.h"
#include "wizard/gui/MessageBox.h"
#include "wizard/gui/upgradeDialog.h"

upgradeApp::upgradeApp()
    : m_log(nullptr), m_logWindow(nullptr), m_dialog(nullptr), m_versions(nullptr), m_exitStatus(0)
{
}

upgradeApp::~upgradeApp()
{
    CloseLog();
}

bool upgradeApp::OnInit()
{
    // The toolkit's own command-line handling (wxApp::OnInit) is deliberately not used.

    // The windows' language comes first: the wizard's title is set as it is made.
    const wxString language = SetUpTranslations(argv[0]);

    // 1. The wizard, hidden, no step yet.
    m_dialog = new upgradeDialog(nullptr);

    // 2. The log file.
    m_log = new wxMyLog(m_dialog);
    delete wxLog::SetActiveTarget(m_log);

    // 3. The log window, hidden; it becomes the active target and passes every message on to the file.
    m_logWindow = new wxLogWindow(m_dialog, _("Log Window"), false, true);

    // 4. The start line as readers of this log know it, then the version on a line of its own, so
    // that a log sent in says which program wrote it.
    wxLogMessage("program start: %s", argv[0]);
    wxLogMessage("version: %s", K3XX_VERSION);
    // The log itself stays in English for whoever helps the user; it says what the user reads.
    wxLogMessage("language: %s", language);

    // 5. The versions dialog, hidden (Ctrl+Shift+V).
    m_versions = CreateVersionsDialog(m_dialog);

    // 6. The command line; a refused one ends the program (and the wizard with it). A build for
    // the tests lets them shorten the unit's waits; any other refuses to run with the switch set
    // rather than load a unit with waits it was told to shorten.
    const TestWaitScale waitScale = TestWaitScaleFromEnvironment();
    if (waitScale.set && !waitScale.accepted)
    {
        wxLogMessage("%s", wxString(waitScale.refusal));
        fprintf(stderr, "k3xx-loader: %s\n", waitScale.refusal.c_str());
        EndBeforeRunning();
        return false;
    }
    if (waitScale.accepted)
        wxLogMessage("the unit's waits are shortened for the tests (%s)", TEST_WAIT_SCALE_VARIABLE);
    m_dialog->m_run.UseUnitTimings(UnitTimingsFor(waitScale));
    CCommandLineError error;
    if (!m_dialog->m_run.ParseCommandLine(SystemArguments(argv.GetArguments()), error))
    {
        if (error.showHelp)
        {
            ShowCommandLineHelp();
        }
        else
        {
            wxLogMessage("%s", error.message.english);
            DefaultMessageBox()(error.message.shown, _("Error"), wxOK | wxICON_ERROR, nullptr);
        }
        EndBeforeRunning();
        return false;
    }

    // 7. The licence agreement, unless modules are programmed from files.
    if (!m_dialog->Setup().m_options.m_fromFile && !AskLicenseAgreement())
    {
        EndBeforeRunning();
        return false;
    }

    // 8. The exit status is the run's final outcome, read once the wizard has stopped its last
    // step as it closes.
    m_dialog->SetRunOver([this](int status) { m_exitStatus = status; });
    m_dialog->GoToStep(RunStep::Welcome);

    // 9.
    SetTopWindow(m_dialog);
    m_dialog->SetIcon(wxICON(aaaa));
    m_dialog->Show();
    return true;
}

int upgradeApp::OnRun()
{
    const int status = wxApp::OnRun();
    return status != 0 ? status : m_exitStatus;
}

int upgradeApp::OnExit()
{
    CloseLog();
    return wxApp::OnExit();
}

void upgradeApp::EndBeforeRunning()
{
    // A start that ends here never reaches OnExit, and the toolkit's own clean-up would delete
    // the active log target (the log window) a second time: close the log while all is alive.
    CloseLog();
    m_versions = nullptr;
    m_dialog->Destroy();
    m_dialog = nullptr;
}

void upgradeApp::CloseLog()
{
    if (!m_log)
        return;
    // Lines that workers logged are handed to the targets on this thread; write them out first.
    wxLog::FlushActive();
    // Deleting the log window makes the file target active again; then that goes too.
    delete m_logWindow;
    m_logWindow = nullptr;
    if (wxLog::GetActiveTarget() == m_log)
        wxLog::SetActiveTarget(nullptr);
    delete m_log;
    m_log = nullptr;
}

int upgradeApp::FilterEvent(wxEvent& event)
{
    if (m_logWindow && IsCtrlShiftKey(event, SHORTCUT_LOG_WINDOW))
    {
        ToggleShown(m_logWindow->GetFrame());
        return Event_Processed;
    }
    if (m_versions && IsCtrlShiftKey(event, SHORTCUT_VERSIONS))
    {
        ToggleShown(m_versions);
        return Event_Processed;
    }
    return Event_Skip;
}
