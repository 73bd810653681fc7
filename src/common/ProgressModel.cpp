#include "common/ProgressModel.h"

#include <algorithm>
#include <chrono>

CProgressModel::Clock CProgressModel::SteadyClock()
{
    return [] {
        const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
    };
}

CProgressModel::CProgressModel(Clock clock)
    : m_clock(std::move(clock)),
      m_startTime(m_clock()),
      m_weights(1, 1.0),
      m_segment(0),
      m_offset(0),
      m_value(0),
      m_rampStartTime(0),
      m_rampDuration(0),
      m_rampStart(0),
      m_rampEnd(0)
{
}

void CProgressModel::SetClock(Clock clock)
{
    m_clock = std::move(clock);
    m_startTime = m_clock();
}

bool CProgressModel::GetTimeLeft(long long& milliseconds) const
{
    // Below this share done the pace says little: the first block also waits for the erase.
    const int TOO_EARLY = RANGE / 50;
    if (m_value <= TOO_EARLY || m_value >= RANGE)
        return false;
    const long long elapsed = std::max(0LL, m_clock() - m_startTime);
    milliseconds = elapsed * (RANGE - m_value) / m_value;
    return true;
}

// With three weights of one third, segment 1 starts at 333, and 50 percent of it gives 499.67, cut
// to 499.
int CProgressModel::ValueOf(int percent) const
{
    if (percent < 0)
        return RANGE;
    // Truncated toward zero, so thirds of the bar show as 333 and 666.
    const int value = static_cast<int>(percent * m_weights[m_segment] * (RANGE / 100.0) + m_offset);
    return std::clamp(value, 0, RANGE);
}

void CProgressModel::SetSegments(const double* weights, int count)
{
    if (weights == nullptr || count <= 0)
        return;
    m_weights.assign(weights, weights + count);
    SetSegment(0);
}

void CProgressModel::SetSegment(int index)
{
    if (index < 0 || index >= GetSegmentCount())
        return;
    double before = 0.0;
    for (int i = 0; i < index; ++i)
        before += m_weights[i];
    m_offset = static_cast<int>(RANGE * before);
    m_segment = index;
    // Comes last because it computes with the new offset and segment; it also ends a running ramp.
    SetPercent(0);
}

void CProgressModel::SetPercent(int percent)
{
    m_rampDuration = 0;
    m_value = ValueOf(percent);
}

void CProgressModel::RampTo(int percent, int milliseconds)
{
    if (milliseconds <= 0)
    {
        SetPercent(percent);
        return;
    }
    // A ramp cut short by this one leaves the bar where it stands now.
    m_rampStart = Update();
    m_rampEnd = ValueOf(percent);
    m_rampDuration = milliseconds;
    m_rampStartTime = m_clock();
}

int CProgressModel::Update()
{
    if (m_rampDuration == 0)
        return m_value;
    long long elapsed = m_clock() - m_rampStartTime;
    // Kept in a local because m_rampDuration may be zeroed before the division below.
    const long long duration = m_rampDuration;
    if (elapsed >= duration)
    {
        elapsed = duration;
        m_rampDuration = 0;
    }
    elapsed = std::max(elapsed, 0LL);
    // A ramp from 200 to 600 over 4000 ms stands at 300 after 1000 ms. A lower end value moves the
    // bar back the same way.
    m_value = static_cast<int>(m_rampStart + elapsed * (m_rampEnd - m_rampStart) / duration);
    return m_value;
}
