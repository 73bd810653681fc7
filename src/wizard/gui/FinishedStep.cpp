#include <wx/wx.h>

#include "wizard/gui/FinishedStep.h"

#include "common/OutsideText.h"

#include "settings/SettingsSnapshot.h"
#include "wizard/gui/StepTable.h"
#include "wizard/gui/WrappedText.h"
#include "common/LogFile.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

wxIMPLEMENT_DYNAMIC_CLASS(CFinishedStep, wxObject);

namespace
{
const int GAP = 10;

// The parent owns the control. The text is not wrapped here; callers with long texts call Wrap
// themselves.
wxStaticText* Text(wxWindow* parent, const wxString& text)
{
    return new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0, wxS("staticText"));
}
} // namespace

bool ShowsResultTable(const CUpgradeSetup& setup)
{
    if (setup.m_options.m_settingsAction != SettingsFileAction::None)
        return true;
    for (int module = 0; module < MODULE_COUNT; ++module)
    {
        // A main load on the redetect path runs before any selection, and its result must show.
        if (setup.m_plan.m_selected[module] || setup.m_outcome.m_results[module] != ModuleResult::None)
            return true;
    }
    return false;
}

wxString SnapshotNote(const CUpgradeSetup& setup)
{
    const wxString snapshot = PendingSnapshot(setup);
    if (snapshot.empty())
        return wxString();
    wxString note = _("Not all of the unit's user settings are back in it. They were saved before the load to "
                      "<FILE>: run this program with -restore-settings <FILE> once the main firmware runs to "
                      "bring them back.");
    note.Replace(wxS("<FILE>"), EscapeOutsideText(snapshot));
    return note;
}

wxString BootRomNote(const CUpgradeSetup& setup)
{
    const BootRomLeft left = UnitLeftInBootRom(setup);
    if (!left.left)
        return wxString();
    wxString note;
    if (!left.file.empty())
    {
        note = _("The unit is left in its boot ROM without its main firmware. Switch it off and on, then run this "
                 "program again with -mcu <FILE>: it finds the unit in recovery mode and loads the file through its "
                 "boot ROM.");
        note.Replace(wxS("<FILE>"), left.file);
        return note;
    }
    const CBuildInfo& target = setup.m_plan.m_target;
    note = _("The unit is left in its boot ROM without its main firmware. Switch it off and on, then press Previous "
             "to start again: the unit is found in recovery mode. Choose <MODEL> with <VIDEO> and <TUNER> on the "
             "hardware page, and <BUILD> is loaded again.");
    note.Replace(wxS("<MODEL>"), left.model);
    note.Replace(wxS("<VIDEO>"), target.GetChoiceName(ROW_VIDEO));
    note.Replace(wxS("<TUNER>"), target.GetChoiceName(ROW_TUNER));
    note.Replace(wxS("<BUILD>"), left.build);
    return note;
}

wxWindow* CFinishedStep::CreatePanel(wxWindow* parent)
{
    const CUpgradeSetup& setup = *m_setup;
    wxPanel* panel = new wxPanel();
    panel->Hide();
    panel->Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, wxS("panel"));
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    const int wrapWidth = parent->GetClientSize().GetWidth() - 40;

    const RunSummary summary = SummarizeRun(setup);
    if (summary.recoveryMode)
    {
        // The check after the recovery decides, as in every other run: a unit that gives no
        // version, or still its old one, was not recovered.
        const bool recovered = !summary.modules.empty() && summary.modules.front().module == MODULE_MAIN &&
                               summary.modules.front().result == ModuleResult::ProgramOk;
        wxStaticText* text = Text(panel, recovered ? _("Main firmware recovered successfully.  Please restart the "
                                                       "process to load firmware for the other modules.")
                                                   : _("A problem was encountered while attempting to recover the unit."));
        text->Wrap(wrapWidth);
        sizer->Add(text, 0, wxALL, 5);
        sizer->AddSpacer(GAP);
    }
    if (!summary.recoveryMode && !ShowsResultTable(setup))
    {
        sizer->Add(Text(panel, _("No modules were selected to load.")), 0, wxALL, 5);
    }
    else if (!summary.recoveryMode || !summary.modules.empty() || !summary.settings.empty())
    {
        sizer->Add(Text(panel, _("Summary of results:")), 0, wxALL, 5);
        sizer->AddSpacer(GAP);
        wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 0);
        const wxFont bold(wxFontInfo().Family(wxFONTFAMILY_SWISS).Bold());
        for (const wxString& header : {_("Module"), _("Result")})
        {
            wxStaticText* text = Text(panel, header);
            text->SetFont(bold);
            grid->Add(text, 0, wxALL, 5);
        }
        for (const SummaryRow& row : summary.modules)
        {
            grid->Add(Text(panel, wxGetTranslation(setup.m_plan.m_target.GetModuleName(row.module))), 0, wxALL, 5);
            // A result names files and what the unit said: shown escaped.
            grid->Add(Text(panel, EscapeOutsideText(row.text.shown)), 0, wxALL, 5);
        }
        if (!summary.settings.empty())
        {
            grid->Add(Text(panel, _("User settings")), 0, wxALL, 5);
            grid->Add(Text(panel, EscapeOutsideText(summary.settings.shown)), 0, wxALL, 5);
        }
        sizer->Add(grid, 0, wxALIGN_LEFT, 0);
    }
    // What brings back a unit the run left in its boot ROM comes before everything else it needs.
    const wxString bootRomNote = BootRomNote(setup);
    if (!bootRomNote.empty())
    {
        sizer->AddSpacer(GAP);
        wxStaticText* text = Text(panel, bootRomNote);
        text->Wrap(wrapWidth);
        sizer->Add(text, 0, wxALL, 5);
    }
    const wxString snapshotNote = SnapshotNote(setup);
    if (!snapshotNote.empty())
    {
        sizer->AddSpacer(GAP);
        wxStaticText* text = Text(panel, snapshotNote);
        text->Wrap(wrapWidth);
        sizer->Add(text, 0, wxALL, 5);
    }
    // Started from the menu, the program runs in a folder of its own: say where its files went.
    sizer->AddSpacer(GAP);
    wxStaticText* locations = Text(panel, FileLocationsNote(wxGetCwd(), UserSnapshotFolder()));
    locations->Wrap(wrapWidth);
    sizer->Add(locations, 0, wxALL, 5);
    sizer->AddSpacer(GAP);
    // Broken into lines for the page's width: on a small or scaled display the dialog can be
    // narrower than the line, which some languages make long.
    sizer->Add(new WrappedText(panel, _("Press Previous to restart or Exit to close the program."), 0,
                               wxS("staticText")),
               0, wxALL | wxEXPAND, 5);
    panel->SetSizerAndFit(sizer);
    m_panel = panel;

    if (setup.m_options.m_fromFile && setup.m_options.m_fast)
    {
        // As if the user had pressed Exit, once the page is up.
        wxWindow* dialog = parent;
        dialog->CallAfter([dialog] { dialog->Close(false); });
    }
    return panel;
}

StepMove CFinishedStep::GetPreviousStep()
{
    // Goes to the first page rather than one step back, in line with the text on the page that
    // says Previous restarts.
    return RunStep::Welcome;
}

bool CFinishedStep::IsPreviousEnabled()
{
    return true;
}
