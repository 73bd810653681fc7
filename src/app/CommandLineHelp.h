// The "Command Line Options" help screen, shown for a command line that is not understood; and the
// same as text for a terminal.
#pragma once

#include <wx/string.h>

class wxDialog;
class wxWindow;

#include <utility>
#include <vector>

// The option column and the explanation column, in the order shown.
std::vector<std::pair<wxString, wxString>> CommandLineHelpRows();
// Below the rows: the program's version, and where this run's log and settings snapshots are.
wxString CommandLineHelpFooter();
// The same as text for a terminal (k3xx-loader --help): the rows, --help and --version, the footer.
wxString CommandLineHelpText();
// "k3xx-loader <version>", as k3xx-flash --version says it.
wxString VersionText();
// The help screen, not yet shown; the caller destroys it.
wxDialog* CreateCommandLineHelp(wxWindow* parent);
void ShowCommandLineHelp();
