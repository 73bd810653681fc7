#include <wx/wx.h>

#include "wizard/gui/wxGaugeEx.h"

wxGaugeEx::wxGaugeEx(wxWindow* parent, wxWindowID id, const wxString& name)
    : wxGauge(parent, id, RANGE, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL, wxDefaultValidator, name)
{
}

void wxGaugeEx::Paint()
{
    wxGauge::SetValue(m_model.GetValue());
    if (m_model.IsRamping())
    {
        if (!IsRunning())
            Start(TICK_MS, wxTIMER_CONTINUOUS);
    }
    else if (IsRunning())
    {
        Stop();
    }
}

void wxGaugeEx::SetValue(int percent)
{
    m_model.SetPercent(percent);
    Paint();
}

void wxGaugeEx::SetSegments(const double* weights, int count)
{
    m_model.SetSegments(weights, count);
    Paint();
}

void wxGaugeEx::SetSegment(int index)
{
    m_model.SetSegment(index);
    Paint();
}

void wxGaugeEx::AnimateTo(int percent, int milliseconds)
{
    m_model.RampTo(percent, milliseconds);
    Paint();
}

void wxGaugeEx::Notify()
{
    m_model.Update();
    Paint();
}

void wxGaugeEx::SetClock(CProgressModel::Clock clock)
{
    m_model.SetClock(std::move(clock));
}
