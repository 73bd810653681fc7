/*
 * Shows a progress model on a native gauge, together with a progress text and a name for screen
 * readers. Setters change the model first and then call Paint, which copies the model's value to
 * the gauge, refreshes both texts and starts or stops the timer. While a ramp runs, each timer
 * tick enters through Notify, which updates the model and paints again.
 */
#include <wx/wx.h>

#include "wizard/gui/wxGaugeEx.h"
#include "wizard/gui/Accessibility.h"

wxGaugeEx::wxGaugeEx(wxWindow* parent, wxWindowID id, const wxString& name)
    : wxGauge(parent, id, RANGE, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL, wxDefaultValidator, name)
{
}

wxString ProgressText(const CProgressModel& model)
{
    const wxString percent = wxString::Format("%d", model.GetPercent());
    long long left = 0;
    if (!model.GetTimeLeft(left))
    {
        wxString text = _("<PERCENT>%");
        text.Replace(wxS("<PERCENT>"), percent);
        return text;
    }
    // Whole seconds, rounded up: a load is never said to be over before it is.
    const long long seconds = (left + 999) / 1000;
    // 79,200 ms left rounds up to 80 seconds and reads "1 min 20 s"; 59,001 ms already reads "1
    // min 0 s".
    const wxString time = seconds < 60 ? wxString::Format(_("%d s"), static_cast<int>(seconds))
                                       : wxString::Format(_("%d min %d s"), static_cast<int>(seconds / 60),
                                                          static_cast<int>(seconds % 60));
    wxString text = _("<PERCENT>%, about <TIME> left");
    text.Replace(wxS("<PERCENT>"), percent);
    text.Replace(wxS("<TIME>"), time);
    return text;
}

void wxGaugeEx::SetProgressText(wxStaticText* text)
{
    m_progressText = text;
    Paint();
}

void wxGaugeEx::Paint()
{
    // Calls the base class, since this class's own SetValue would change the model and call Paint
    // again without end.
    wxGauge::SetValue(m_model.GetValue());
    // Must follow the line above: it reads the percent back from the gauge.
    UpdateAccessibleText();
    if (m_progressText)
    {
        const wxString text = ProgressText(m_model);
        if (m_progressText->GetLabel() != text)
            m_progressText->SetLabel(text);
    }
    if (m_model.IsRamping())
    {
        // Starting a timer that already runs would restart its interval, so repaints during a ramp
        // leave it alone.
        if (!IsRunning())
            Start(TICK_MS, wxTIMER_CONTINUOUS);
    }
    else if (IsRunning())
    {
        Stop();
    }
}

void wxGaugeEx::SetDescribedBy(wxWindow* text)
{
    m_describedBy = text;
    UpdateAccessibleText();
}

void wxGaugeEx::UpdateAccessibleText()
{
    // Widened before multiplying so that the product cannot overflow an int; the division rounds
    // down.
    const int percent = static_cast<int>(static_cast<long long>(wxGauge::GetValue()) * 100 / RANGE);
    const wxString what = m_describedBy ? wxControl::RemoveMnemonics(m_describedBy->GetLabel()) : wxString();
    wxString text = wxString::Format(_("%s, %d percent"), what, percent);
    if (what.empty())
        text = wxString::Format(_("%d percent"), percent);
    if (text == m_accessibleText)
        return;
    m_accessibleText = text;
    SetAccessibleName(this, text);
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
    // The Paint after the ramp's last update stops the timer.
    m_model.Update();
    Paint();
}

void wxGaugeEx::SetClock(CProgressModel::Clock clock)
{
    m_model.SetClock(std::move(clock));
}
