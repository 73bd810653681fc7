// The wizard window: a header, the current step's page and the Previous / Next / Exit buttons.
// It walks a fixed list of step classes, creating each step by class name when it arrives there.
#pragma once

#include "wizard/UpgradeSetup.h"
#include "wizard/gui/MessageBox.h"

#include <wx/arrstr.h>
#include <wx/dialog.h>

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
    // stepClasses: the class names of the steps, by step index (the program's own list by default).
    explicit upgradeDialog(wxWindow* parent, const wxArrayString& stepClasses = wxArrayString());
    ~upgradeDialog() override;

    // Leaves the current step and shows the one named by code (an index, STEP_NEXT or STEP_PREVIOUS).
    void GoToStep(int code);

    int GetStepIndex() const { return m_stepIndex; }
    CUpgradeStep* GetStep() const { return m_step.get(); }
    // How the wizard and its steps ask the user; tests answer in place of the user.
    void SetMessageBox(MessageBoxFn messageBox);

    CUpgradeSetup m_setup;

private:
    std::unique_ptr<CUpgradeStep> CreateStep(int index) const;
    // Joins the current step's worker and deletes the step; its page stays.
    void EndStep();
    void ReplacePage(wxWindow* page);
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

    wxArrayString m_stepClasses;
    int m_stepIndex;
    std::unique_ptr<CUpgradeStep> m_step;
    bool m_stepStarted;
    unsigned m_stepSerial;
    bool m_closing;
    MessageBoxFn m_messageBox;
};
