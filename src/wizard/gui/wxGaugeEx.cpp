#include <wx/wx.h>

#include "wizard/gui/wxGaugeEx.h"

wxGaugeEx::wxGaugeEx(wxWindow* parent, wxWindowID id, const wxString& name)
    : wxGauge(parent, id, RANGE, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL, wxDefaultValidator, name),
      m_weights(1, 1.0),
      m_segment(0),
      m_offset(0),
      m_rampDuration(0),
      m_rampStart(0),
      m_rampEnd(0)
{
    m_elapsed = [this](bool restart) -> long {
        if (restart)
            m_watch.Start();
        return m_watch.Time();
    };
}

int wxGaugeEx::ValueOf(int percent) const
{
    return static_cast<int>(percent * m_weights[m_segment] * 10.0 + m_offset);
}

void wxGaugeEx::StopRamp()
{
    if (IsRunning())
        Stop();
    m_rampDuration = 0;
}

void wxGaugeEx::SetValue(int percent)
{
    StopRamp();
    wxGauge::SetValue(percent < 0 ? RANGE : ValueOf(percent));
}

void wxGaugeEx::SetSegments(const double* weights, int count)
{
    if (count <= 0)
        return;
    m_weights.assign(weights, weights + count);
    SetSegment(0);
}

void wxGaugeEx::SetSegment(int index)
{
    if (index < 0 || index >= GetSegmentCount())
        return;
    double before = 0.0;
    for (int i = 0; i < index; ++i)
        before += m_weights[i];
    m_offset = static_cast<int>(RANGE * before);
    m_segment = index;
    SetValue(0);
}

void wxGaugeEx::AnimateTo(int percent, int milliseconds)
{
    if (milliseconds <= 0)
    {
        // no time to spread the move over
        SetValue(percent);
        return;
    }
    if (IsRunning())
        Stop();
    m_rampDuration = milliseconds;
    m_rampStart = GetValue();
    m_rampEnd = ValueOf(percent);
    m_elapsed(true);
    Start(TICK_MS, wxTIMER_CONTINUOUS);
}

void wxGaugeEx::Notify()
{
    if (m_rampDuration == 0)
        return;
    long long elapsed = m_elapsed(false);
    if (elapsed >= m_rampDuration)
    {
        Stop();
        elapsed = m_rampDuration;
    }
    const long long value = m_rampStart + elapsed * (m_rampEnd - m_rampStart) / m_rampDuration;
    wxGauge::SetValue(static_cast<int>(value));
}

void wxGaugeEx::SetElapsedSource(std::function<long(bool restart)> source)
{
    m_elapsed = std::move(source);
}
