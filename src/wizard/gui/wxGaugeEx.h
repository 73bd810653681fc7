// The wizard's progress bar: it paints a CProgressModel (weighted segments, percents, timed ramps)
// and, while a ramp runs, repaints it on a timer.
#pragma once

#include "common/ProgressModel.h"

#include <wx/gauge.h>
#include <wx/timer.h>

class wxStaticText;

// What a bar stands at, as the wizard's load pages say it below the bar: "45%, about 1 min 20 s
// left", or only the percent while the pace does not tell yet.
wxString ProgressText(const CProgressModel& model);

class wxGaugeEx : public wxGauge, public wxTimer
{
public:
    static constexpr int RANGE = CProgressModel::RANGE;
    static constexpr int TICK_MS = 100;

    wxGaugeEx(wxWindow* parent, wxWindowID id, const wxString& name);

    // percent (0 to 100) of the current segment; negative: a full bar. Stops a running ramp.
    void SetValue(int percent) override;
    // The weights (shares of the whole bar, adding up to 1) are copied; segment 0 becomes current.
    void SetSegments(const double* weights, int count);
    // Makes the segment current and shows 0 percent of it; an index outside the segments changes nothing.
    void SetSegment(int index);
    // Moves the bar from where it stands to percent of the current segment over the given time.
    void AnimateTo(int percent, int milliseconds);
    // One tick of the ramp.
    void Notify() override;

    // Where the ramp takes its time from; by default the steady clock.
    void SetClock(CProgressModel::Clock clock);

    // The text that says what the bar measures (the page's message): the bar's accessible name is
    // that text with the percent the bar stands at, as a screen reader says it.
    void SetDescribedBy(wxWindow* text);
    wxString GetAccessibleText() const { return m_accessibleText; }
    // The text below the bar that says what it stands at: the percent and, once the pace tells,
    // the time left ("45%, about 1 min 20 s left"); kept up to date with the bar.
    void SetProgressText(wxStaticText* text);

    int GetSegmentCount() const { return m_model.GetSegmentCount(); }
    int GetCurrentSegment() const { return m_model.GetCurrentSegment(); }

private:
    // Shows the model's value; the timer runs exactly while the model ramps.
    void Paint();

    // Gives the bar its accessible name when the text or the percent has changed.
    void UpdateAccessibleText();

    CProgressModel m_model;
    wxWindow* m_describedBy = nullptr;
    wxStaticText* m_progressText = nullptr;
    wxString m_accessibleText;
};
