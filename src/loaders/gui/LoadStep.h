// What the DSP and video board steps share: their page and where the wizard goes once their
// load has ended.
#pragma once

#include "loaders/RunLoads.h"

class CUpgradeSetup;
class CUpgradeStep;
class SimplePanel;
class wxWindow;

// The standard page with message and bar shown, the message set.
SimplePanel* CreateLoadPage(wxWindow* parent, const wxString& message);

// The step code after a load: the next step after a load or a skip, the summary when the user
// terminates the remaining loads.
int StepCodeAfterLoad(LoadOutcome outcome);

// A board step's work on its worker: the board's load from the setup with the retry question
// about moduleName (LoadBoard). The step code to finish with.
int RunBoardLoad(CUpgradeStep& step, SimplePanel& page, CUpgradeSetup& setup, BoardLoad board,
                 const wxString& moduleName);
