// A loader step's page and questions as the loaders' host: the bar and message of the step's
// SimplePanel, the retry and power-cycle questions as message boxes shown on the worker's behalf,
// and the step's cancellation.
#pragma once

#include "run/UnitRun.h"

class CUpgradeStep;
class SimplePanel;

class CStepLoadHost : public CRunHost
{
public:
    // Both must outlive the host; the page is the step's own (m_panel).
    CStepLoadHost(CUpgradeStep& step, SimplePanel& page);

    void SetMessage(const wxString& text) override;
    void SetSegments(const double* weights, int count) override;
    void SetSegment(int index) override;
    void SetProgress(int percent) override;
    void StartProgress(int percent, int milliseconds) override;
    void NoteFailure(const wxString& line) override;
    // Both failure questions show the line that says what went wrong above their own text.
    RetryChoice AskRetry(const wxString& moduleName) override;
    bool AskPowerCycle() override;
    bool AskRestoreSettings(const wxString& file, const wxString& taken) override;
    bool AskLoadWithIncompleteSettings(size_t read, size_t total, const wxString& silentGroups) override;
    bool AskFinishSettingsJournal(const wxString& file, const wxString& taken, size_t count) override;
    bool AskLoadMismatchedImage(const MainImageMismatch& mismatch) override;
    // The page says so and the wait goes on until the port is back or the step is cancelled: no
    // message box, which would hold up the watch for the port.
    bool AwaitPort(const wxString& portName) override;
    void PortBack(const wxString& portName) override;
    bool IsCancelled() const override;
    bool Pause(unsigned milliseconds) override;
    // The board's name in the retry question, translated.
    wxString ModuleName(RunStep step) const override;

protected:
    // The question's text with what went wrong (the latest failure noted) above it; the note is
    // then spent.
    wxString WithFailure(const wxString& question);

    CUpgradeStep& m_step;
    SimplePanel& m_page;
    wxString m_failure;
};
