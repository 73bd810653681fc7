// A progress bar of range 1000 split into weighted segments; a phase reports 0 to 100 percent of
// its own segment, and a phase known only by its duration moves the bar by itself (a ramp).
#pragma once

#include <wx/gauge.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>

#include <functional>
#include <vector>

class wxGaugeEx : public wxGauge, public wxTimer
{
public:
    static const int RANGE = 1000;
    static const int TICK_MS = 100;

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

    // Where the ramp takes its elapsed milliseconds from; by default a stopwatch started by AnimateTo.
    // The function gets whether to restart (true when a ramp begins).
    void SetElapsedSource(std::function<long(bool restart)> source);

    int GetSegmentCount() const { return static_cast<int>(m_weights.size()); }
    int GetCurrentSegment() const { return m_segment; }

private:
    int ValueOf(int percent) const;
    void StopRamp();

    std::vector<double> m_weights;
    int m_segment;
    int m_offset;
    wxStopWatch m_watch;
    int m_rampDuration;
    int m_rampStart;
    int m_rampEnd;
    std::function<long(bool)> m_elapsed;
};
