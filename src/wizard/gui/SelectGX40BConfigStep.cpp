/*
 * Asks which cards sit in the two mezzanine places and passes the answer to the run. CreatePanel
 * fills two choices and preselects what ProposeVideoOptions gives for the setup; GetNextStep turns
 * the selections back into a VideoOptions and applies it before the wizard moves on. The choices
 * are read straight from the controls, so the panel must still exist when Next is handled.
 */
#include <wx/wx.h>

#include "wizard/gui/SelectGX40BConfigStep.h"
#include "wizard/gui/Accessibility.h"

#include "run/UnitRun.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

wxIMPLEMENT_DYNAMIC_CLASS(CSelectGX40BConfigStep, wxObject);

namespace
{
// These are item positions in both choices, so they hold only while "None" is appended first and
// the card second. They serve both to preselect and to read back.
const int NO_CARD = 0;
const int CARD_FITTED = 1;
} // namespace

wxWindow* CSelectGX40BConfigStep::CreatePanel(wxWindow* parent)
{
    wxPanel* panel = new wxPanel();
    // Hidden before the window is created, so that the half-built panel does not appear on the
    // screen.
    panel->Hide();
    panel->Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, wxS("panel"));

    wxStaticText* message =
        new wxStaticText(panel, wxID_ANY,
                         _("Please make sure the correct hardware options for the H450 are selected below and then "
                           "press Next to continue.\n\nIf you are only performing a software update, the correct "
                           "values should already be selected by default."),
                         wxDefaultPosition, wxDefaultSize, 0, wxS("staticText"));
    // Wrapped to the parent's width less 40 pixels for the margins: a client width of 500 gives
    // lines of at most 460. This comes before the sizer is fitted, so that the panel's size counts
    // the wrapped height.
    message->Wrap(parent->GetClientSize().GetWidth() - 40);
    wxStaticText* label1 = new wxStaticText(panel, wxID_ANY, _("Mezzanine 1"), wxDefaultPosition, wxDefaultSize, 0,
                                            wxS("staticText"));
    m_mezzanine1 = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                                wxDefaultValidator, wxS("choice"));
    wxStaticText* label2 = new wxStaticText(panel, wxID_ANY, _("Mezzanine 2"), wxDefaultPosition, wxDefaultSize, 0,
                                            wxS("staticText"));
    m_mezzanine2 = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                                wxDefaultValidator, wxS("choice"));
    m_mezzanine1->Append(_("None"));
    m_mezzanine1->Append(wxS("H450P"));
    // A J500 card already fitted must be kept in the word, so it is offered and preselected.
    SetLabelFor(label1, m_mezzanine1);
    SetLabelFor(label2, m_mezzanine2);
    m_mezzanine2->Append(_("None"));
    m_mezzanine2->Append(wxS("J500"));

    const VideoOptions options = ProposeVideoOptions(*m_setup);
    // The items must already be appended, as a position can be selected only once it exists. With
    // h450p set and j500 clear, the first choice shows "H450P" and the second "None".
    m_mezzanine1->SetSelection(options.h450p ? CARD_FITTED : NO_CARD);
    m_mezzanine2->SetSelection(options.j500 ? CARD_FITTED : NO_CARD);

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(message, 0, wxALL, 5);
    sizer->AddStretchSpacer(1);
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 0);
    grid->Add(label1, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    grid->Add(m_mezzanine1, 0, wxALL | wxEXPAND, 5);
    grid->Add(label2, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    grid->Add(m_mezzanine2, 0, wxALL | wxEXPAND, 5);
    sizer->Add(grid, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    sizer->AddStretchSpacer(1);
    panel->SetSizerAndFit(sizer);
    m_panel = panel;
    return panel;
}

StepMove CSelectGX40BConfigStep::GetNextStep()
{
    VideoOptions options;
    // Compared with the card's position, so "None" and an empty selection (wxNOT_FOUND) both read
    // as no card fitted.
    options.h450p = m_mezzanine1->GetSelection() == CARD_FITTED;
    options.j500 = m_mezzanine2->GetSelection() == CARD_FITTED;
    // The run takes the options before the step returns its move, so what follows can already work
    // with them.
    m_run->ApplyVideoOptions(options);
    return StepMove::Next();
}

bool CSelectGX40BConfigStep::IsPreviousEnabled()
{
    return true;
}

bool CSelectGX40BConfigStep::IsNextEnabled()
{
    return true;
}
