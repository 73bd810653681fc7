/*
 * Builds the common step page and ties the gauge to the message that describes it and to the text
 * that shows its progress. The order in the sizer, not the order of creation, sets the order on
 * screen.
 */
#include <wx/wx.h>

#include "wizard/gui/SimplePanel.h"

#include "wizard/gui/WrappedText.h"
#include "wizard/gui/wxGaugeEx.h"

SimplePanel::SimplePanel(wxWindow* parent)
{
    Hide();
    Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, wxS("wxID_ANY"));

    // Both texts break their lines at the page's width, so that a long one (in some languages
    // most of them) is shown whole.
    m_message = new WrappedText(this, _("Label"), wxALIGN_CENTRE_HORIZONTAL, wxS("ID_STATICTEXT2"));
    m_gauge = new wxGaugeEx(this, wxID_ANY, wxS("ID_GAUGE1"));
    m_title = new WrappedText(this, _("Label"), 0, wxS("ID_STATICTEXT1"));
    // Without autoresize the control keeps the width the sizer gives it, so the text stays centred
    // as it changes.
    m_progress = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                  wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE, wxS("ID_PROGRESS"));
    // Sizers skip hidden windows, so a step that shows a part must have the page laid out again.
    m_message->Hide();
    m_gauge->Hide();
    m_progress->Hide();
    m_title->Hide();
    m_gauge->SetDescribedBy(m_message);
    m_gauge->SetProgressText(m_progress);

    // One segment spans the whole bar until a step sets its own.
    static const double single[] = {1.0};
    m_gauge->SetSegments(single, 1);

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_title, 0, wxALL | wxEXPAND, 5);
    sizer->AddStretchSpacer(1);
    sizer->Add(m_message, 0, wxALL | wxEXPAND, 5);
    sizer->AddStretchSpacer(1);
    sizer->Add(m_gauge, 0, wxALL | wxEXPAND, 5);
    sizer->Add(m_progress, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 5);
    SetSizerAndFit(sizer);
}
