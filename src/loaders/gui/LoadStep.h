// What the DSP and video board steps share: their page and where the wizard goes once their
// load has ended.
#pragma once

#include "loaders/Transfer.h"

class CComPort;
class CUpgradeStep;
class SimplePanel;
class wxWindow;

// The standard page with message and bar shown, the message set.
SimplePanel* CreateLoadPage(wxWindow* parent, const wxString& message);

// The step code after a load: the next step after a load or a skip, the summary when the user
// terminates the remaining loads.
int StepCodeAfterLoad(LoadOutcome outcome);

// A board step's work on its worker: the step's LoadFirmware with the retry question about
// moduleName, each attempt ending with the link reset. Without an open port or without an image
// another attempt could not change anything, so one attempt's failure goes to the summary
// without a question. The step code to finish with.
int RunBoardLoad(CUpgradeStep& step, SimplePanel& page, CComPort* port, const wxString& moduleName,
                 bool imageAvailable = true);
