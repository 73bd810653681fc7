/*
 * Gives every wizard step its default behaviour and its link between worker and GUI thread. The
 * setters act directly on the GUI thread and post an event from any other. AskUser holds the
 * worker until the GUI thread has an answer or the step is cancelled. One mutex guards the cancel
 * flag, the answers and the posting, and m_wake ends both kinds of wait: for an answer and in
 * Pause.
 */
#include <wx/wx.h>
#include "run/UnitRun.h"

#include "wizard/gui/UpgradeStep.h"

#include "run/UpgradeSetup.h"
#include "wizard/gui/StepEvents.h"
#include "wizard/gui/wxGaugeEx.h"

#include <chrono>
#include <memory>

// A joinable thread does not delete itself, so the step's owner must wait for it and delete it.
// The run must be set before Enter or IsApplicable is called, as both use it unchecked. While
// m_dialog is null, posted events are dropped.
CUpgradeStep::CUpgradeStep()
    : wxThread(wxTHREAD_JOINABLE),
      m_id(RunStep::Welcome),
      m_run(nullptr),
      m_setup(nullptr),
      m_dialog(nullptr),
      m_panel(nullptr),
      m_result(StepMove::Next()),
      m_cancelled(false),
      m_serial(0),
      m_messageBox(DefaultMessageBox())
{
}

CUpgradeStep::~CUpgradeStep() = default;

void CUpgradeStep::Enter()
{
    m_run->PassStep(m_id);
}

bool CUpgradeStep::IsApplicable()
{
    return m_run->StepApplies(m_id);
}

// A step without background work ends its thread at once.
wxThread::ExitCode CUpgradeStep::Entry()
{
    return 0;
}

StepMove CUpgradeStep::GetResult() const
{
    return m_result;
}

StepMove CUpgradeStep::GetNextStep()
{
    return StepMove::Next();
}

StepMove CUpgradeStep::GetPreviousStep()
{
    return StepMove::Previous();
}

wxWindow* CUpgradeStep::GetInitialFocus()
{
    return nullptr;
}

bool CUpgradeStep::IsPreviousEnabled()
{
    return false;
}

bool CUpgradeStep::IsNextEnabled()
{
    return false;
}

// The event carries the bare window pointer, so the window must still exist when the wizard
// handles it; the serial that Post adds lets the wizard tell events of a step it has left.
void CUpgradeStep::SetText(wxWindow* window, const wxString& text)
{
    if (wxThread::IsMain())
    {
        window->SetLabel(text);
        return;
    }
    CStepEvent event(EVT_STEP_TEXT);
    event.SetClientData(window);
    event.SetString(text);
    Post(event);
}

void CUpgradeStep::LayoutPanel(wxWindow* panel)
{
    if (wxThread::IsMain())
    {
        panel->Layout();
        return;
    }
    CStepEvent event(EVT_STEP_LAYOUT);
    event.SetClientData(panel);
    Post(event);
}

void CUpgradeStep::SetProgress(wxGaugeEx* gauge, int value)
{
    if (wxThread::IsMain())
    {
        gauge->SetValue(value);
        return;
    }
    CStepEvent event(EVT_STEP_PROGRESS);
    event.SetClientData(gauge);
    event.SetInt(value);
    event.SetExtraLong(0);
    Post(event);
}

// Differs from SetProgress only in the duration: with 0 milliseconds the posted event is the same
// as the one SetProgress sends.
void CUpgradeStep::StartProgress(wxGaugeEx* gauge, int value, int milliseconds)
{
    if (wxThread::IsMain())
    {
        gauge->AnimateTo(value, milliseconds);
        return;
    }
    CStepEvent event(EVT_STEP_PROGRESS);
    event.SetClientData(gauge);
    event.SetInt(value);
    event.SetExtraLong(milliseconds);
    Post(event);
}

void CUpgradeStep::SetSegments(wxGaugeEx* gauge, const double* weights, int count)
{
    if (wxThread::IsMain())
    {
        gauge->SetSegments(weights, count);
        return;
    }
    CStepEvent event(EVT_STEP_SEGMENTS);
    event.SetClientData(gauge);
    // With a count of 0 the weights stay empty, and the event equals the one from SetSegment with
    // index 0.
    if (count > 0)
        event.m_weights.assign(weights, weights + count);
    event.SetInt(0);
    Post(event);
}

void CUpgradeStep::SetSegment(wxGaugeEx* gauge, int index)
{
    if (wxThread::IsMain())
    {
        gauge->SetSegment(index);
        return;
    }
    CStepEvent event(EVT_STEP_SEGMENTS);
    event.SetClientData(gauge);
    event.SetInt(index);
    Post(event);
}

void CUpgradeStep::Finish(const StepMove& move)
{
    // Stored before the event is posted, so the wizard finds the move in GetResult when it handles
    // the event. After a cancel the move is stored but no event goes out.
    m_result = move;
    CStepEvent event(EVT_STEP_DONE);
    Post(event);
}

int CUpgradeStep::AskUser(const wxString& text, const wxString& caption, long style)
{
    if (wxThread::IsMain())
    {
        // IsCancelled releases the mutex before the box opens; AnswerQuestion needs it afterwards.
        if (IsCancelled())
            return wxCANCEL;
        CStepQuestion question;
        question.text = text;
        question.caption = caption;
        question.style = style;
        AnswerQuestion(question);
        return question.answer;
    }

    // Shared with the event, because a cancel lets the worker return while the box is still open,
    // and the GUI thread then writes its answer into the question.
    auto question = std::make_shared<CStepQuestion>();
    question->text = text;
    question->caption = caption;
    question->style = style;
    question->answer = wxCANCEL;

    // Held from the cancel test until the wait releases it, so neither an answer nor a cancel can
    // slip in between and be missed. The event is queued directly because Post would lock the same
    // mutex again.
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_cancelled || !m_dialog)
        return wxCANCEL;
    CStepEvent event(EVT_STEP_QUESTION, m_serial);
    event.m_question = question;
    wxQueueEvent(m_dialog, event.Clone());
    // The condition is tested again after every wake, as m_wake also serves Cancel and can wake
    // for no reason. If an answer and a cancel have both arrived, the answer counts.
    m_wake.wait(lock, [&] { return question->answered || m_cancelled; });
    return question->answered ? question->answer : wxCANCEL;
}

void CUpgradeStep::AnswerQuestion(CStepQuestion& question)
{
    // The box is modal: the GUI thread runs a nested event loop until the user answers.
    const int answer = m_messageBox(question.text, question.caption, question.style, m_panel);
    // Locked only after the box has closed; holding the mutex while it is open would block Cancel
    // and the worker's calls.
    std::lock_guard<std::mutex> lock(m_mutex);
    question.answer = answer;
    question.answered = true;
    m_wake.notify_all();
}

bool CUpgradeStep::IsCancelled() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cancelled;
}

// Sleeps, but wakes on Cancel. Pause(500) returns true after 500 ms; with a Cancel after 200 ms it
// returns false then, and on a step already cancelled it returns false at once.
bool CUpgradeStep::Pause(unsigned milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return m_cancelled; });
}

// Adds the step's own cancel flag to wxThread's test, so a worker loop that polls this stops for
// either.
bool CUpgradeStep::TestDestroy()
{
    return IsCancelled() || wxThread::TestDestroy();
}

// Sets the flag and wakes every wait, but does not end the thread: the worker has to notice and
// return, and the owner still has to wait for it.
void CUpgradeStep::Cancel()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = true;
    m_wake.notify_all();
}

void CUpgradeStep::Post(CStepEvent& event)
{
    // Under the lock, so that no event reaches the wizard once Cancel has returned.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_cancelled || !m_dialog)
        return;
    event.m_stepSerial = m_serial;
    // wxQueueEvent takes ownership of a heap event, so a clone is queued and the caller's event
    // stays on its stack.
    wxQueueEvent(m_dialog, event.Clone());
}
