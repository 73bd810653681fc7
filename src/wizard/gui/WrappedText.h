// A static text that breaks its lines at the width its sizer gives it. GTK wraps a long line
// by itself but keeps the height of the unwrapped text, so the last lines of a longer (translated)
// text were cut off; breaking the lines here makes the text as tall as it is.
#pragma once

#include <wx/stattext.h>

class WrappedText : public wxStaticText
{
public:
    WrappedText(wxWindow* parent, const wxString& label, long style, const wxString& name);

    // The text as given, without the breaks added for the width.
    void SetLabel(const wxString& label) override;
    wxString GetLabel() const override;

private:
    void OnSize(wxSizeEvent& event);
    void Rewrap();

    wxString m_text;
    int m_wrapWidth;
};
