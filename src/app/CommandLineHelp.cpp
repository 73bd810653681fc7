/*
 * Keeps one list of options and renders it two ways: as aligned plain text for a terminal and as a
 * two-column modal dialog. Both take their rows from CommandLineHelpRows and end with the same
 * footer, so an option added to the list appears in both. The text needs no window, which lets
 * main print it before the toolkit starts, while the dialog needs a running application.
 */
#include <wx/wx.h>

#include "app/CommandLineHelp.h"

#include "settings/SettingsSnapshot.h"
#include "common/LogFile.h"

#include <algorithm>
#include <memory>

// Built anew on each call, so _() uses the catalogues loaded by then; a static table would keep
// the language of its first use.
std::vector<std::pair<wxString, wxString>> CommandLineHelpRows()
{
    return {
        {wxS("-h"), _("Show this help screen.")},
        {wxS("-auto"), _("Attempt to perform steps automatically.")},
        {wxS("-model <model>"), _("Force specific model bypassing auto detect.")},
        {wxS("-com <port>"), _("Specify COM port to use.")},
        {wxS("-mcu <file> [video config]"), _("Program MCU from file.")},
        {wxS("-dsp <master file> [slave file]"),
         _("Program DSP board from file(s).\n<master file> can be \"NULL\" to only program slave DSP.")},
        {wxS("-h400 <file>"), _("Program H400 from file.")},
        {wxS("-h450 <file>"), _("Program H450 from file.")},
        {wxS("-backup-settings <file>"), _("Save the unit's user settings to a file.")},
        {wxS("-restore-settings <file>"),
         _("Restore the unit's user settings from a file\n(a backup, or the snapshot saved before a main load).")},
        {wxS("-log-settings"), _("Perform additional logging when transfering user settings.")},
        {wxS("-fast"), _("Skip save/restore of user settings and automatically exit after program from file.")},
        {wxS("-trace <file>"),
         _("Write every byte sent to and received from the unit, with its time, to a file for support.")},
    };
}

wxString CommandLineHelpFooter()
{
    wxString version = _("K3XX Firmware Loader <VERSION>");
    // Filled in after the lookup, so the catalogue key stays the same from version to version. A
    // translation must keep <VERSION>, or no version is shown.
    version.Replace(wxS("<VERSION>"), wxS(K3XX_VERSION));
    return version + "\n" + FileLocationsNote(wxGetCwd(), UserSnapshotFolder());
}

wxString CommandLineHelpText()
{
    std::vector<std::pair<wxString, wxString>> rows = CommandLineHelpRows();
    // Printed before the toolkit and its catalogues start: in English, as k3xx-flash speaks.
    rows.push_back({wxS("--help"), wxS("Print this text and exit.")});
    rows.push_back({wxS("--version"), wxS("Print the version and exit.")});
    // The longest option sets the column: "-dsp <master file> [slave file]" has 31 characters.
    size_t width = 0;
    for (const auto& row : rows)
        width = std::max(width, row.first.length());
    wxString text = wxS("Usage: k3xx-loader [options]\n\n") + _("The valid command line options are as follows:") + "\n";
    for (const auto& row : rows)
    {
        // An explanation of several lines keeps its column.
        wxString explanation = row.second;
        // 2 of indent and 2 of gap around the option column: with width 31, explanations start
        // after 35 characters.
        explanation.Replace("\n", "\n" + wxString(' ', width + 4));
        // "-h" gets 31 + 2 - 2 = 31 spaces. The unsigned subtraction cannot wrap, as width is the
        // maximum over these same rows.
        text += "  " + row.first + wxString(' ', width + 2 - row.first.length()) + explanation + "\n";
    }
    return text + "\n" + CommandLineHelpFooter() + "\n";
}

wxString VersionText()
{
    return wxS("k3xx-loader " K3XX_VERSION);
}

// The controls are children of the dialog and the sizers are handed to it, so deleting the dialog
// frees them all.
wxDialog* CreateCommandLineHelp(wxWindow* parent)
{
    wxDialog* dialog = new wxDialog(parent, wxID_ANY, _("Command Line Options"), wxDefaultPosition, wxDefaultSize,
                                    wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(dialog, wxID_ANY, _("The valid command line options are as follows:")), 0,
               wxALL, 5);
    wxFlexGridSizer* grid = new wxFlexGridSizer(2, 0, 0);
    for (const auto& row : CommandLineHelpRows())
    {
        grid->Add(new wxStaticText(dialog, wxID_ANY, row.first), 0, wxALL, 5);
        grid->Add(new wxStaticText(dialog, wxID_ANY, row.second), 0, wxALL, 5);
    }
    sizer->Add(grid, 0, wxALL, 5);
    sizer->Add(new wxStaticText(dialog, wxID_ANY, CommandLineHelpFooter()), 0, wxALL, 10);
    wxButton* ok = new wxButton(dialog, wxID_OK);
    ok->SetDefault();
    sizer->Add(ok, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    // Fits the dialog to its contents, so it comes after the last Add and before Centre, which
    // needs the final size.
    dialog->SetSizerAndFit(sizer);
    dialog->Centre();
    ok->SetFocus();
    return dialog;
}

// ShowModal runs its own event loop, so this works from OnInit, before the main loop has started.
void ShowCommandLineHelp()
{
    // A modal dialog is deleted like one on the stack, once it has been answered.
    const std::unique_ptr<wxDialog> dialog(CreateCommandLineHelp(nullptr));
    dialog->ShowModal();
}
