// What the DSP and video board steps share: their page and where the wizard goes once their
// load has ended.
#pragma once

#include "loaders/Transfer.h"

class SimplePanel;
class wxWindow;

// The standard page with message and bar shown, the message set.
SimplePanel* CreateLoadPage(wxWindow* parent, const wxString& message);

// The step code after a load: the next step after a load or a skip, the summary when the user
// terminates the remaining loads.
int StepCodeAfterLoad(LoadOutcome outcome);
