// The state of one progress bar of RANGE steps, split into weighted segments: a phase reports 0 to
// 100 percent of its own segment, and a phase known only by its duration (the unit programming
// its flash without reporting) moves along a timed ramp. The wizard's gauge paints it and the
// terminal front end prints it; neither does any arithmetic of its own.
#pragma once

#include <functional>
#include <vector>

class CProgressModel
{
public:
    static constexpr int RANGE = 1000;

    // Milliseconds on a clock that never goes back; tests set a clock of their own.
    using Clock = std::function<long long()>;
    static Clock SteadyClock();

    // One segment of weight 1.0, current, at 0; the work it measures starts now.
    explicit CProgressModel(Clock clock = SteadyClock());
    // The clock the ramps and the time left are read from; the work starts anew on it.
    void SetClock(Clock clock);

    // The weights (shares of the whole bar, adding up to 1) are copied; segment 0 becomes current
    // at 0 percent. No weights at all change nothing.
    void SetSegments(const double* weights, int count);
    // Makes the segment current at 0 percent; an index outside the segments changes nothing.
    void SetSegment(int index);
    // percent (0 to 100) of the current segment; negative: the whole bar. Ends a running ramp.
    void SetPercent(int percent);
    // Moves from where the bar stands now to percent of the current segment over the given time;
    // with no time to spread it over, the same as SetPercent.
    void RampTo(int percent, int milliseconds);

    // Reads the clock once and moves a running ramp along, ending it when its time is up; the
    // value then (0 to RANGE).
    int Update();
    // The value as of the last change or Update.
    int GetValue() const { return m_value; }
    // A ramp runs until an Update finds its time up, or a change ends it.
    bool IsRamping() const { return m_rampDuration > 0; }

    // The whole bar's percent as of the last change or Update (0 to 100).
    int GetPercent() const { return m_value * 100 / RANGE; }
    // The time the work still takes, in milliseconds, at the pace it has gone since it started:
    // false while too little of it is done to tell (under 2 percent), and once it is all done.
    bool GetTimeLeft(long long& milliseconds) const;

    int GetSegmentCount() const { return static_cast<int>(m_weights.size()); }
    int GetCurrentSegment() const { return m_segment; }

private:
    int ValueOf(int percent) const;

    Clock m_clock;
    long long m_startTime; // when the work began, on m_clock
    std::vector<double> m_weights;
    int m_segment;
    int m_offset;    // the value at the start of the current segment
    int m_value;
    long long m_rampStartTime;
    int m_rampDuration; // 0 when no ramp runs
    int m_rampStart;
    int m_rampEnd;
};
