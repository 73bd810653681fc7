// The wizard's own events: a step's worker changes windows only by posting these to the wizard,
// which handles them on the GUI thread in the order they were posted.
#pragma once

#include <wx/event.h>

#include <memory>
#include <vector>

struct CStepQuestion;

// A command event that also names the step that posted it, so that the wizard can drop the
// updates of a step it has already left (their windows are gone by then).
class CStepEvent : public wxCommandEvent
{
public:
    CStepEvent(wxEventType type = wxEVT_NULL, unsigned stepSerial = 0)
        : wxCommandEvent(type), m_stepSerial(stepSerial)
    {
    }

    wxEvent* Clone() const override { return new CStepEvent(*this); }

    unsigned m_stepSerial;
    // EVT_STEP_SEGMENTS: new segment weights (copied, the sender's array may go away); empty: change segment only.
    std::vector<double> m_weights;
    // EVT_STEP_QUESTION: the question the worker waits on.
    std::shared_ptr<CStepQuestion> m_question;
};

// client data: target window; string: its new label
wxDECLARE_EVENT(EVT_STEP_TEXT, CStepEvent);
// client data: the panel to lay out again
wxDECLARE_EVENT(EVT_STEP_LAYOUT, CStepEvent);
// the current step has finished; the wizard goes to its GetResult
wxDECLARE_EVENT(EVT_STEP_DONE, CStepEvent);
// client data: target wxGaugeEx; int: value; extra long: ramp duration in ms (0: set at once)
wxDECLARE_EVENT(EVT_STEP_PROGRESS, CStepEvent);
// client data: target wxGaugeEx; m_weights: new segments, or int: the segment to make current
wxDECLARE_EVENT(EVT_STEP_SEGMENTS, CStepEvent);
// m_question: a message box to show on the worker's behalf
wxDECLARE_EVENT(EVT_STEP_QUESTION, CStepEvent);
