// The application object: brings up the wizard, the log and the hidden log window.
#pragma once

#include <wx/app.h>

#include <memory>

class upgradeDialog;
class wxDialog;
class wxLogWindow;
class wxMyLog;

class upgradeApp : public wxApp
{
public:
    upgradeApp();
    ~upgradeApp() override;

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
    int FilterEvent(wxEvent& event) override;

private:
    void CloseLog();
    // Undoes the start when OnInit is about to answer false.
    void EndBeforeRunning();

    // owned by the log chain: the log window passes every message on to it
    wxMyLog* m_log;
    wxLogWindow* m_logWindow;
    upgradeDialog* m_dialog;
    wxDialog* m_versions;
    // What a script that started the program learns; decided when the wizard closes.
    int m_exitStatus;
};
