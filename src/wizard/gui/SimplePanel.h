// The standard step page: a text at the top, a message in the middle and a progress bar at the
// bottom with what it stands at below it (percent and time left). Everything is created hidden; a
// step shows the parts it uses.
#pragma once

#include <wx/panel.h>

class wxStaticText;
class wxGaugeEx;

class SimplePanel : public wxPanel
{
public:
    explicit SimplePanel(wxWindow* parent);

    wxStaticText* m_message;
    wxGaugeEx* m_gauge;
    wxStaticText* m_progress; // the bar's percent and time left, which the bar keeps up to date
    wxStaticText* m_title;
};
