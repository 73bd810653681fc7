// The wizard window: a header, the current step's page and the Previous / Next / Exit buttons.
// It walks the run's steps (run/RunSteps.h), creating each step's page from its factory when it
// arrives there.
#pragma once

#include "run/UnitRun.h"
#include "wizard/gui/StepTable.h"
#include "run/UpgradeSetup.h"
#include "wizard/gui/MessageBox.h"

#include <wx/dialog.h>

#include <functional>
#include <memory>

class CStepEvent;
class CUpgradeStep;
class wxBoxSizer;
class wxButton;
class wxCloseEvent;
class wxPanel;
class wxStaticBitmap;
class wxStaticLine;
class wxStaticText;
class wxUpdateUIEvent;

class upgradeDialog : public wxDialog
{
public:
    // steps: the page of each step (the program's own by default).
    explicit upgradeDialog(wxWindow* parent, const StepFactories& steps = ProgramSteps());
    ~upgradeDialog() override;

    // Leaves the current step and shows the one the move leads to.
    void GoToStep(const StepMove& move);

    // The step shown; false before the first.
    bool HasStep() const { return m_hasStep; }
    RunStep GetCurrentStep() const { return m_current; }
    CUpgradeStep* GetStep() const { return m_step.get(); }
    // How the wizard and its steps ask the user; tests answer in place of the user.
    void SetMessageBox(MessageBoxFn messageBox);

    // The run the pages show; its state only through the run's const view.
    CUnitRun m_run;
    const CUpgradeSetup& Setup() const { return m_run.Setup(); }
    // Called once the run is over (the last step's worker joined as the wizard closes), with the
    // program's exit status read from the run's final outcome.
    void SetRunOver(std::function<void(int)> runOver) { m_runOver = std::move(runOver); }

private:
    std::unique_ptr<CUpgradeStep> CreateStep(RunStep id) const;
    // Joins the current step's worker and deletes the step; its page stays.
    void EndStep();
    void ReplacePage(wxWindow* page);
    // Puts the focus where the user most likely starts on the page.
    void FocusStart(wxWindow* page);
    bool IsCurrent(const CStepEvent& event) const;

    void OnPrevious(wxCommandEvent& event);
    void OnNext(wxCommandEvent& event);
    void OnExit(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnUpdatePrevious(wxUpdateUIEvent& event);
    void OnUpdateNext(wxUpdateUIEvent& event);
    void OnStepText(CStepEvent& event);
    void OnStepLayout(CStepEvent& event);
    void OnStepDone(CStepEvent& event);
    void OnStepProgress(CStepEvent& event);
    void OnStepSegments(CStepEvent& event);
    void OnStepQuestion(CStepEvent& event);

    wxButton* m_next;
    wxButton* m_previous;
    wxStaticBitmap* m_headerBitmap;
    wxPanel* m_placeholder;
    wxStaticText* m_headerTitle;
    wxBoxSizer* m_headerSizer;
    wxButton* m_exit;
    wxStaticLine* m_line1;
    wxStaticLine* m_line2;
    wxBoxSizer* m_mainSizer;
    wxBoxSizer* m_buttonSizer;

    StepFactories m_steps;
    std::function<void(int)> m_runOver;
    RunStep m_current;
    bool m_hasStep;
    std::unique_ptr<CUpgradeStep> m_step;
    bool m_stepStarted;
    unsigned m_stepSerial;
    bool m_closing;
    MessageBoxFn m_messageBox;
};
