// What the loader steps share: their page, and their work, which is the run's own.
#pragma once

#include <wx/string.h>

class CUpgradeStep;
class CUnitRun;
class SimplePanel;
class wxWindow;

// The standard page with message and bar shown, the message set.
SimplePanel* CreateLoadPage(wxWindow* parent, const wxString& message);

// A loader step's work on its worker: the run's work of the step's id (the main load, a board
// load, a settings transfer) with the page as its host; then, unless the wizard has left the
// step, the step finishes with the run's move.
void RunLoadStep(CUpgradeStep& step, SimplePanel& page, CUnitRun& run);
