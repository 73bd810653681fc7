/*
 * Lets the user confirm a unit's boards, or name its model and boards when it is in recovery mode,
 * and hands the choice to the run. SelectHardwarePanel creates the rows for both cases, then fills
 * and shows those that the mode needs. Changing the model refills the video and tuner lists. The
 * setup is only read here: GetNextStep gathers the selections into a HardwareChoice, and
 * ApplyHardware is what takes them over.
 */
#include <wx/wx.h>

#include "wizard/gui/SelectHardwareStep.h"

#include "common/OutsideText.h"
#include "wizard/gui/Accessibility.h"

#include "wizard/gui/StepTable.h"
#include "run/UnitRun.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

wxIMPLEMENT_DYNAMIC_CLASS(CSelectHardwareStep, wxObject);

namespace
{
void AddRow(wxFlexGridSizer* grid, wxStaticText* label, wxChoice* choice)
{
    grid->Add(label, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    grid->Add(choice, 0, wxALL | wxEXPAND, 5);
}

void ShowRow(wxStaticText* label, wxChoice* choice, bool show)
{
    // Label and choice are hidden together, and a sizer gives hidden controls no room, so the
    // whole row closes up.
    label->Show(show);
    choice->Show(show);
}
} // namespace

int SelectedIndex(const wxChoice* choice)
{
    const int selection = choice->GetSelection();
    // Checked first, because client data can be asked only for an item that exists.
    if (selection == wxNOT_FOUND)
        return -1;
    // The client data pointer is not an address: it carries the table index itself as a number.
    // The index is read from there and not from the position in the list, since the two need not
    // agree when a list offers only part of a table.
    return static_cast<int>(reinterpret_cast<intptr_t>(choice->GetClientData(selection)));
}

SelectHardwarePanel::SelectHardwarePanel(wxWindow* parent, const CUpgradeSetup* setup) : m_setup(setup)
{
    // Hiding comes before Create, so that the panel is not seen while its rows are still being
    // filled and hidden.
    Hide();
    Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, wxS("panel"));

    auto label = [this](const wxString& text, const char* name) {
        return new wxStaticText(this, NewControlId(), text, wxDefaultPosition, wxDefaultSize, 0, name);
    };
    auto choice = [this](const char* name) {
        return new wxChoice(this, NewControlId(), wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                            wxDefaultValidator, name);
    };
    m_message = label(wxString(), "ID_STATICTEXT1");
    m_modelText = label(_("Model"), "ID_MODEL_TEXT");
    m_modelChoice = choice("ID_MODEL_CHOICE");
    m_dspText = label(_("DSP Board"), "ID_DSP_TEXT");
    m_dspChoice = choice("ID_DSP_CHOICE");
    m_videoText = label(_("Video Board"), "ID_VIDEO_TEXT");
    m_videoChoice = choice("ID_VIDEO_CHOICE");
    m_tunerText = label(_("Tuner"), "ID_TUNER_TEXT");
    m_tunerChoice = choice("ID_TUNER_CHOICE");
    m_audioText = label(_("Stereo Audio Board"), "ID_AUDIO_TEXT");
    m_audioChoice = choice("ID_AUDIO_CHOICE");

    SetLabelFor(m_modelText, m_modelChoice);
    SetLabelFor(m_dspText, m_dspChoice);
    SetLabelFor(m_videoText, m_videoChoice);
    SetLabelFor(m_tunerText, m_tunerChoice);
    SetLabelFor(m_audioText, m_audioChoice);

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_message, 0, wxALL | wxEXPAND, 5);
    sizer->AddStretchSpacer(1);
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 0);
    AddRow(grid, m_modelText, m_modelChoice);
    AddRow(grid, m_dspText, m_dspChoice);
    AddRow(grid, m_videoText, m_videoChoice);
    AddRow(grid, m_tunerText, m_tunerChoice);
    AddRow(grid, m_audioText, m_audioChoice);
    sizer->Add(grid, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    sizer->AddStretchSpacer(1);

    m_modelChoice->Bind(wxEVT_CHOICE, &SelectHardwarePanel::OnModelSelected, this);

    // The build whose tables fill the lists, taken from the setup as it stands when the page is
    // made.
    const CBuildInfo& shown = HardwareShown(*m_setup);
    wxString message;
    if (m_setup->m_session.m_recoveryMode)
    {
        message = _("A unit was found in recovery mode.\n\nPlease select the correct model and hardware components "
                    "below and then press Next to attempt to recover the unit.");
        shown.FillChoice(m_modelChoice, ROW_MODEL);
        shown.FillChoice(m_videoChoice, ROW_VIDEO);
        shown.FillChoice(m_tunerChoice, ROW_TUNER);
        // The DSP list stays unfilled in recovery mode, and GetNextStep does not read it then. The
        // two tests of m_recoveryMode must agree on which rows are in use.
        ShowRow(m_dspText, m_dspChoice, false);
    }
    else
    {
        message = _("Please make sure the correct hardware components of your <MODEL> are selected below and then "
                    "press Next to continue.\n\nIf you are only performing a software update, the correct values "
                    "should already be selected by default.");
        message.Replace(wxS("<MODEL>"), EscapeOutsideText(m_setup->m_session.m_detected.m_model));
        ShowRow(m_modelText, m_modelChoice, false);
        // The DSP row is filled from ROW_AUDIO, and GetNextStep returns its selection as
        // audioBoard. The separate audio row has no part in this.
        shown.FillChoice(m_dspChoice, ROW_AUDIO);
        shown.FillChoice(m_videoChoice, ROW_VIDEO);
        shown.FillChoice(m_tunerChoice, ROW_TUNER);
    }
    // Hidden in both modes; its list is neither filled nor read.
    ShowRow(m_audioText, m_audioChoice, false);
    m_message->SetLabel(message);
    // Wrap breaks the label that is set at that moment, so it has to follow SetLabel, and it
    // precedes the fitting so that the panel is made high enough for the broken lines.
    m_message->Wrap(parent->GetClientSize().GetWidth() - 40);
    SetSizerAndFit(sizer);
}

void SelectHardwarePanel::OnModelSelected(wxCommandEvent&)
{
    // Outside recovery mode the model row is hidden and its list empty, so there is no model to
    // take from it.
    if (!m_setup->m_session.m_recoveryMode)
        return;
    // The boards the chosen model offers; the run takes the model with the rest on Next.
    CBuildInfo shown = HardwareShown(*m_setup);
    // Set on a local copy, so trying out several models leaves the setup unchanged.
    shown.SetModel(m_modelChoice->GetStringSelection());
    shown.FillChoice(m_videoChoice, ROW_VIDEO);
    shown.FillChoice(m_tunerChoice, ROW_TUNER);
    // The new lists can need another width than the old ones, so the rows are laid out again.
    Layout();
}

wxWindow* CSelectHardwareStep::CreatePanel(wxWindow* parent)
{
    m_hardwarePanel = new SelectHardwarePanel(parent, m_setup);
    m_panel = m_hardwarePanel;
    return m_hardwarePanel;
}

StepMove CSelectHardwareStep::GetNextStep()
{
    // Just one of model and audioBoard is filled in, by mode; the other keeps the default of
    // HardwareChoice. A board list with nothing selected gives -1.
    HardwareChoice choice;
    choice.videoBoard = SelectedIndex(m_hardwarePanel->m_videoChoice);
    choice.tuner = SelectedIndex(m_hardwarePanel->m_tunerChoice);
    if (m_setup->m_session.m_recoveryMode)
        choice.model = m_hardwarePanel->m_modelChoice->GetStringSelection();
    else
        choice.audioBoard = SelectedIndex(m_hardwarePanel->m_dspChoice);
    // Applied before the move is returned, so the run has the hardware when the next step is
    // chosen.
    m_run->ApplyHardware(choice);
    return StepMove::Next();
}

StepMove CSelectHardwareStep::GetPreviousStep()
{
    // Back leads to the port page and not to the detection page, so a unit can be looked for on
    // another port.
    return RunStep::ComPort;
}

bool CSelectHardwareStep::IsPreviousEnabled()
{
    return true;
}

bool CSelectHardwareStep::IsNextEnabled()
{
    return true;
}
