#include <wx/wx.h>

#include "app/upgradeApp.h"

#include "app/Shortcuts.h"
#include "app/aaaa.xpm"
#include "app/wxMyLog.h"
#include "wizard/gui/upgradeDialog.h"

upgradeApp::upgradeApp() : m_log(nullptr), m_logWindow(nullptr), m_dialog(nullptr)
{
}

upgradeApp::~upgradeApp()
{
    CloseLog();
}

bool upgradeApp::OnInit()
{
    // The toolkit's own command-line handling (wxApp::OnInit) is deliberately not used.

    // 1. The wizard, hidden, no step yet.
    m_dialog = new upgradeDialog(nullptr);

    // 2. The log file.
    m_log = new wxMyLog(m_dialog);
    delete wxLog::SetActiveTarget(m_log);

    // 3. The log window, hidden; it becomes the active target and passes every message on to the file.
    m_logWindow = new wxLogWindow(m_dialog, _("Log Window"), false, true);

    // 4.
    wxLogMessage("program start: %s", argv[0]);

    // 5. Versions dialog: created here, hidden, once it exists (Ctrl+Shift+V).
    // 6. Command line into m_dialog->m_setup: read here once the options exist; false ends the program.
    // 7. Licence agreement: asked here once it exists; declining ends the program.

    // 8.
    m_dialog->GoToStep(0);

    // 9.
    SetTopWindow(m_dialog);
    m_dialog->SetIcon(wxICON(aaaa));
    m_dialog->Show();
    return true;
}

int upgradeApp::OnExit()
{
    CloseLog();
    return wxApp::OnExit();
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
    return Event_Skip;
}
