// The "Versions" dialog: the firmware versions the program carries for every model and board.
// Built hidden at start; Ctrl+Shift+V shows and hides it.
#pragma once

#include <wx/string.h>

class wxDialog;
class wxWindow;

// The dialog's HTML page, from the image sets' tables.
wxString VersionsPage();
wxDialog* CreateVersionsDialog(wxWindow* parent);
