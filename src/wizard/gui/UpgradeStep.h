// Base of every wizard step: one step of the run (run/RunSteps.h) as a page, with its background
// work on a joinable worker thread of its own.
#pragma once

#include "run/RunSteps.h"
#include "wizard/gui/MessageBox.h"

#include <wx/object.h>
#include <wx/string.h>
#include <wx/thread.h>

#include <condition_variable>
#include <mutex>

class CUnitRun;
class CUpgradeSetup;
class CStepEvent;
class wxGaugeEx;
class wxWindow;

// A message box that the GUI thread shows on behalf of a waiting worker.
struct CStepQuestion
{
    wxString text;
    wxString caption;
    long style = 0;
    int answer = 0;
    bool answered = false;
};

class CUpgradeStep : public wxObject, public wxThread
{
public:
    CUpgradeStep();
    ~CUpgradeStep() override;

    CUpgradeStep(const CUpgradeStep&) = delete;
    CUpgradeStep& operator=(const CUpgradeStep&) = delete;

    // The run's step this page shows.
    RunStep GetId() const { return m_id; }
    // The run passes the step on its way (the wizard arrives here, whether it then stops or not).
    virtual void Enter();
    // Whether the wizard stops here: only answers.
    virtual bool IsApplicable();
    // Builds the step's page, hidden, as a child of parent; stores it in m_panel and, when the
    // step posts events, parent in m_dialog.
    virtual wxWindow* CreatePanel(wxWindow* parent) = 0;
    // The step's background work, on its worker thread.
    ExitCode Entry() override;
    // Where the worker sent the wizard when it finished.
    StepMove GetResult() const;
    // Where Next and Previous go; a page hands the user's choice to the run here.
    virtual StepMove GetNextStep();
    virtual StepMove GetPreviousStep();
    // The control the user most likely wants first; null: Next.
    virtual wxWindow* GetInitialFocus();
    virtual bool IsPreviousEnabled();
    virtual bool IsNextEnabled();

    // Page updates, callable from the GUI thread and from the worker: off the GUI thread they
    // post an event to m_dialog instead of touching the window.
    void SetText(wxWindow* window, const wxString& text);
    void LayoutPanel(wxWindow* panel);
    void SetProgress(wxGaugeEx* gauge, int value);
    void StartProgress(wxGaugeEx* gauge, int value, int milliseconds);
    // The weights are copied; the caller's array need not outlive the call.
    void SetSegments(wxGaugeEx* gauge, const double* weights, int count);
    void SetSegment(wxGaugeEx* gauge, int index);
    // Stores the move as the result and posts EVT_STEP_DONE, also on the GUI thread; the last
    // thing Entry does.
    void Finish(const StepMove& move);
    // Asks the user through a modal message box (wxMessageBox style and answers) whose parent is
    // the step's page. Off the GUI thread the worker waits until the GUI thread has the answer.
    // Answers wxCANCEL at once when the wizard has left the step or is closing.
    int AskUser(const wxString& text, const wxString& caption, long style);

    // True once the wizard has left the step or is closing: the worker should end soon,
    // and its page updates and questions are dropped from then on.
    bool IsCancelled() const;
    // Waits the given time; false as soon as the step is cancelled.
    bool Pause(unsigned milliseconds);
    bool TestDestroy() override;

protected:
    // Given by the wizard before Enter.
    RunStep m_id;
    CUnitRun* m_run;
    const CUpgradeSetup* m_setup; // the run's state, read only: choices go back through m_run
    wxWindow* m_dialog;
    wxWindow* m_panel;
    StepMove m_result;

private:
    friend class upgradeDialog;

    // Called by the wizard on the GUI thread.
    void Cancel();
    void AnswerQuestion(CStepQuestion& question);
    void Post(CStepEvent& event);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_cancelled;
    // Tells this step's events from those of an earlier step; given by the wizard.
    unsigned m_serial;
    MessageBoxFn m_messageBox;
};
