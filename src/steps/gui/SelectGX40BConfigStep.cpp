/*
 * Asks which mezzanine cards an H450 video board carries and stores the answer in the target's
 * hardware configuration word. IsApplicable decides whether the question is needed and may itself
 * adjust the word when it is not. CreatePanel preselects the choices from the word, and
 * GetNextStep packs the user's selection back into it through H450ConfigWord.
 */
#include <wx/wx.h>

#include "steps/gui/SelectGX40BConfigStep.h"

#include "wizard/UpgradeSetup.h"

wxIMPLEMENT_DYNAMIC_CLASS(CSelectGX40BConfigStep, wxObject);

namespace
{
// Mezzanine 1 sits in bits 24-31 of the word, mezzanine 2 in bits 16-23; the value is the
// index of the card in its choice.
const int MEZZANINE1_SHIFT = 24;
const int MEZZANINE2_SHIFT = 16;
// These two values serve both as the byte in the word and as the position in the choice, so the
// entries must be appended in this order.
const int NO_CARD = 0;
const int CARD_FITTED = 1;

// Takes one byte of the word: 0x01000000 shifted by 24 gives 1 and selects the card. A byte other
// than 1, such as 2, selects "None", so the selection stays within the two entries.
void SelectFromWord(wxChoice* choice, uint32_t word, int shift)
{
    const uint32_t value = (word >> shift) & 0xFF;
    choice->SetSelection(value == CARD_FITTED ? CARD_FITTED : NO_CARD);
}
} // namespace

// Starts from the kept bits of the old word and adds the options given by the arguments, while
// text collects their names for the log. With isK310 false, h450p true and j500 false, the text
// grows to "H450S,H450P," and ends as "H450S,H450P".
uint32_t H450ConfigWord(uint32_t word, bool isK310, bool h450p, bool j500, wxString& text)
{
    uint32_t result = word & CONFIG_KEPT_BITS;
    text.clear();
    if (!isK310)
    {
        text += "H450S,";
        result |= CONFIG_H450S;
    }
    if (h450p)
    {
        text += "H450P,";
        result |= CONFIG_H450P;
    }
    if (j500)
    {
        text += "J500,";
        result |= CONFIG_J500;
    }
    // Each name brought its own comma, so the last one is removed; an empty text has none to
    // remove.
    if (text.empty())
        text = "none";
    else
        text.RemoveLast();
    return result;
}

// Has a side effect: when the board is an H420 or the model a K310, and the run is not from a
// file, the word is rewritten here, because GetNextStep will not do it for a skipped page.
bool CSelectGX40BConfigStep::IsApplicable()
{
    CBuildInfo& target = m_setup->m_target;
    if (target.m_videoBoard == VIDEO_H420 || target.m_model == "K310")
    {
        // No options to ask for; the word from the command line stays as given.
        if (!m_setup->m_fromFile)
        {
            target.m_hardwareConfig &= CONFIG_KEPT_BITS;
            if (target.m_videoBoard == VIDEO_H420)
                target.m_hardwareConfig |= CONFIG_H420;
        }
        return false;
    }
    // Other boards skip the page too, but their word is left untouched.
    return target.m_videoBoard == VIDEO_H450 && !m_setup->m_fromFile;
}

wxWindow* CSelectGX40BConfigStep::CreatePanel(wxWindow* parent)
{
    // Hiding the panel before Create keeps it from appearing while its controls are still being
    // added.
    wxPanel* panel = new wxPanel();
    panel->Hide();
    panel->Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, wxS("panel"));

    wxStaticText* message =
        new wxStaticText(panel, wxID_ANY,
                         _("Please make sure the correct hardware options for the H450 are selected below and then "
                           "press Next to continue.\n\nIf you are only performing a software update, the correct "
                           "values should already be selected by default."),
                         wxDefaultPosition, wxDefaultSize, 0, wxS("staticText"));
    // Wraps 40 pixels short of the parent's width: a client area 500 wide gives lines of up to
    // 460.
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
    m_mezzanine2->Append(_("None"));
    m_mezzanine2->Append(wxS("J500"));

    // The choices must already hold their entries here, as a selection needs an existing position.
    const uint32_t word = m_setup->m_target.m_hardwareConfig;
    SelectFromWord(m_mezzanine1, word, MEZZANINE1_SHIFT);
    SelectFromWord(m_mezzanine2, word, MEZZANINE2_SHIFT);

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

// Reads the choices made by CreatePanel, so the page must have been built. A choice with nothing
// selected counts as no card.
int CSelectGX40BConfigStep::GetNextStep()
{
    CBuildInfo& target = m_setup->m_target;
    wxString text;
    target.m_hardwareConfig = H450ConfigWord(target.m_hardwareConfig, target.m_model == "K310",
                                             m_mezzanine1->GetSelection() == CARD_FITTED,
                                             m_mezzanine2->GetSelection() == CARD_FITTED, text);
    wxLogMessage("user selection: Video Config = %s", text);
    return STEP_NEXT;
}

bool CSelectGX40BConfigStep::IsPreviousEnabled()
{
    return true;
}

bool CSelectGX40BConfigStep::IsNextEnabled()
{
    return true;
}
