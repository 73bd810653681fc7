/*
 * Builds the module selection page and turns its ticks into the run's choice. The panel's
 * constructor lays out one grid row per module from a table of names, asks ProposeModules for the
 * ticks, then fills or hides the rows to suit the target's video board. When the user moves on,
 * GetNextStep reads the ticks back and hands them to the run. The page must therefore exist before
 * the step is asked for its next move or its focus.
 */
#include <wx/wx.h>

#include "wizard/gui/SelectUpgradeStep.h"

#include "common/OutsideText.h"
#include "wizard/gui/Accessibility.h"

#include "run/UnitRun.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

wxIMPLEMENT_DYNAMIC_CLASS(CSelectUpgradeStep, wxObject);

namespace
{
// The label is only marked for translation here and is looked up when the row is built; the other
// four strings become the window names of the row's controls.
struct RowNames
{
    const char* label;
    const char* name;
    const char* detected;
    const char* latest;
    const char* load;
};

// By module index.
const RowNames ROW_NAMES[MODULE_COUNT] = {
    {wxTRANSLATE("Main"), "ID_MAIN_NAME", "ID_MAIN_DETECTED", "ID_MAIN_LATEST", "ID_MAIN_LOAD"},
    {wxTRANSLATE("DSP"), "ID_DSP_NAME", "ID_DSP_DETECTED", "ID_DSP_LATEST", "ID_DSP_LOAD"},
    {wxTRANSLATE("Video 1"), "ID_VIDEO_NAME_1", "ID_VIDEO_DETECTED_1", "ID_VIDEO_LATEST_1", "ID_VIDEO_LOAD_1"},
    {wxTRANSLATE("Video 2"), "ID_VIDEO_NAME_2", "ID_VIDEO_DETECTED_2", "ID_STATICTEXT17", "ID_VIDEO_LOAD_2"},
    {wxTRANSLATE("UART"), "ID_UART_NAME", "ID_UART_DETECTED", "ID_UART_LATEST", "ID_UART_LOAD"},
};

const int VIDEO_ROW_1 = MODULE_VIDEO;
const int VIDEO_ROW_2 = MODULE_VXP;
const int UART_ROW = MODULE_UART;

wxStaticText* HeaderText(wxWindow* parent, const wxString& text, const char* name)
{
    wxStaticText* header = new wxStaticText(parent, wxWindow::NewControlId(), text, wxDefaultPosition,
                                            wxDefaultSize, 0, name);
    // No size is given, so the header takes the default font size.
    wxFont font(wxFontInfo().Family(wxFONTFAMILY_SWISS).Bold());
    header->SetFont(font);
    return header;
}
} // namespace

SelectUpgradePanel::SelectUpgradePanel(wxWindow* parent, const CUpgradeSetup* setup) : m_setup(setup)
{
    // Hiding before Create makes the window come into being hidden, so it does not flash up half
    // built.
    Hide();
    Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, wxS("panel"));

    m_message = new wxStaticText(this, NewControlId(),
                                 _("Please select the firmware components you wish to load.\n\nBy default, only items "
                                   "which are not detected as already being the latest version are selected."),
                                 wxDefaultPosition, wxDefaultSize, 0, wxS("ID_STATICTEXT1"));
    // Wrap puts the line breaks in once, for the parent's width at this moment: a client width of
    // 500 breaks the text at 460.
    m_message->Wrap(parent->GetClientSize().GetWidth() - 40);

    // Four columns, filled left to right in the order of the Add calls, so each row must add
    // exactly four cells or the later rows shift.
    wxFlexGridSizer* grid = new wxFlexGridSizer(4, 0, 0);
    const wxSizerFlags cell = wxSizerFlags().Border(wxALL, 5).Center();
    grid->Add(HeaderText(this, _("Firmware"), "ID_STATICTEXT11"), cell);
    grid->Add(HeaderText(this, _("Detected Version"), "ID_STATICTEXT5"), cell);
    grid->Add(HeaderText(this, _("Latest Version"), "ID_STATICTEXT6"), cell);
    grid->Add(HeaderText(this, _("Load?"), "ID_STATICTEXT7"), cell);
    for (int module = 0; module < MODULE_COUNT; ++module)
    {
        const RowNames& names = ROW_NAMES[module];
        Row& row = m_rows[module];
        row.name = new wxStaticText(this, NewControlId(), wxGetTranslation(names.label), wxDefaultPosition,
                                    wxDefaultSize, 0, names.name);
        // A placeholder; FillRow replaces it in the rows that stay visible.
        row.detected = new wxStaticText(this, NewControlId(), _("Label"), wxDefaultPosition, wxDefaultSize, 0,
                                        names.detected);
        row.latest = new wxStaticText(this, NewControlId(), _("Label"), wxDefaultPosition, wxDefaultSize, 0,
                                      names.latest);
        row.load = new wxCheckBox(this, NewControlId(), wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                  wxDefaultValidator, names.load);
        // The tick is named after its module, and the module's name takes its Alt+letter.
        SetLabelFor(row.name, row.load);
        grid->Add(row.name, cell);
        grid->Add(row.detected, cell);
        grid->Add(row.latest, cell);
        grid->Add(row.load, cell);
    }

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_message, 0, wxALL | wxEXPAND, 5);
    sizer->AddStretchSpacer(1);
    sizer->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL, 0);
    sizer->AddStretchSpacer(1);

    const CBuildInfo& detected = m_setup->m_session.m_detected;
    const CBuildInfo& target = m_setup->m_plan.m_target;
    // The ticks are the run's proposal; the rows only show it.
    const ModuleFlags ticks = ProposeModules(*m_setup);
    FillRow(m_rows[MODULE_MAIN], detected.m_mainVersion, target.m_mainVersion, ticks[MODULE_MAIN]);
    FillRow(m_rows[MODULE_DSP], detected.m_dspVersion, target.m_dspVersion, ticks[MODULE_DSP]);
    // The target's board decides the rows, not the detected one, so they match what would be
    // loaded. The H400, H420 and H450 have one video version and use one row; the H500 has two,
    // for its MCU and its VXP, and uses both. With another board only Main and DSP remain.
    switch (target.m_videoBoard)
    {
    case VIDEO_H400:
    case VIDEO_H420:
    case VIDEO_H450:
        m_rows[VIDEO_ROW_1].name->SetLabel(_("Video"));
        FillRow(m_rows[VIDEO_ROW_1], detected.m_videoVersion, target.m_videoVersion, ticks[VIDEO_ROW_1]);
        HideRow(m_rows[VIDEO_ROW_2]);
        HideRow(m_rows[UART_ROW]);
        break;
    case VIDEO_H500:
        m_rows[VIDEO_ROW_1].name->SetLabel(_("Video MCU"));
        FillRow(m_rows[VIDEO_ROW_1], detected.m_videoMcuVersion, target.m_videoMcuVersion, ticks[VIDEO_ROW_1]);
        m_rows[VIDEO_ROW_2].name->SetLabel(_("Video VXP"));
        FillRow(m_rows[VIDEO_ROW_2], detected.m_videoVxpVersion, target.m_videoVxpVersion, ticks[VIDEO_ROW_2]);
        HideRow(m_rows[UART_ROW]);
        break;
    default:
        HideRow(m_rows[VIDEO_ROW_1]);
        HideRow(m_rows[VIDEO_ROW_2]);
        HideRow(m_rows[UART_ROW]);
        break;
    }
    // Fitting comes last because the page's minimum size depends on the final labels and on which
    // rows are hidden.
    SetSizerAndFit(sizer);
}

// Puts the versions and the proposed tick into a row. SetLabel reads a bare & as a mnemonic mark,
// so both texts are passed through EscapeOutsideText first.
void SelectUpgradePanel::FillRow(Row& row, const wxString& detected, const wxString& latest, bool ticked)
{
    // The detected version is the unit's own text.
    row.detected->SetLabel(EscapeOutsideText(detected));
    row.latest->SetLabel(EscapeOutsideText(latest));
    row.load->SetValue(ticked);
}

// Hides all four cells, so that the sizer gives the row no space. The tick is cleared too, because
// GetNextStep reads hidden rows as well and would otherwise select a module the user cannot see.
void SelectUpgradePanel::HideRow(Row& row)
{
    row.name->Hide();
    row.detected->Hide();
    row.latest->Hide();
    row.load->SetValue(false);
    row.load->Hide();
}

wxWindow* CSelectUpgradeStep::CreatePanel(wxWindow* parent)
{
    // The same panel is kept twice: typed, for reaching its rows, and as m_panel, which the base
    // class uses as the parent of its message boxes.
    m_upgradePanel = new SelectUpgradePanel(parent, m_setup);
    m_panel = m_upgradePanel;
    return m_upgradePanel;
}

// Collects one flag per module and gives them to the run before the move is returned, so the
// choice is in place when the wizard goes on. With only Main ticked, the Main flag is true and the
// others false; with nothing ticked, the all-false set is still applied.
StepMove CSelectUpgradeStep::GetNextStep()
{
    ModuleFlags modules{};
    for (int module = 0; module < MODULE_COUNT; ++module)
        modules[module] = m_upgradePanel->m_rows[module].load->GetValue();
    m_run->ApplyModules(modules);
    return StepMove::Next();
}

// Picks the first visible tick in module order. IsShown looks at the control's own state, so this
// also works while the page itself is still hidden. The constructor leaves the Main row visible,
// so a tick is found.
wxWindow* CSelectUpgradeStep::GetInitialFocus()
{
    for (const SelectUpgradePanel::Row& row : m_upgradePanel->m_rows)
        if (row.load->IsShown())
            return row.load;
    return nullptr;
}

bool CSelectUpgradeStep::IsPreviousEnabled()
{
    return true;
}

bool CSelectUpgradeStep::IsNextEnabled()
{
    return true;
}
