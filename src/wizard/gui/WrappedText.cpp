#include <wx/wx.h>

#include "wizard/gui/WrappedText.h"

#include <wx/textwrapper.h>

namespace
{
// Narrower than this the text is not laid out yet: it keeps its own line breaks.
const int SMALLEST_WRAP_WIDTH = 50;

class CLineBreaker : public wxTextWrapper
{
public:
    wxString Break(wxWindow* window, const wxString& text, int width)
    {
        m_text.clear();
        Wrap(window, text, width);
        return m_text;
    }

protected:
    void OnOutputLine(const wxString& line) override { m_text += line; }
    void OnNewLine() override { m_text += '\n'; }

private:
    wxString m_text;
};
} // namespace

WrappedText::WrappedText(wxWindow* parent, const wxString& label, long style, const wxString& name)
    : wxStaticText(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, style, name), m_text(label),
      m_wrapWidth(0)
{
    Bind(wxEVT_SIZE, &WrappedText::OnSize, this);
}

void WrappedText::SetLabel(const wxString& label)
{
    m_text = label;
    m_wrapWidth = 0;
    Rewrap();
}

wxString WrappedText::GetLabel() const
{
    return m_text;
}

void WrappedText::OnSize(wxSizeEvent& event)
{
    event.Skip();
    if (event.GetSize().GetWidth() != m_wrapWidth)
        CallAfter(&WrappedText::Rewrap);
}

void WrappedText::Rewrap()
{
    const int width = GetSize().GetWidth();
    if (width < SMALLEST_WRAP_WIDTH)
    {
        wxStaticText::SetLabel(m_text);
        return;
    }
    if (width == m_wrapWidth)
        return;
    m_wrapWidth = width;
    // The breaker measures the longest word against width less a pixel, so the text never needs
    // more than the width it was wrapped for and the layout settles.
    wxStaticText::SetLabel(CLineBreaker().Break(this, m_text, width - 1));
    InvalidateBestSize();
    if (GetParent())
        GetParent()->Layout();
}
