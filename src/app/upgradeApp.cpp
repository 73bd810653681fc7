#include "app/upgradeApp.h"

#include <wx/dialog.h>

bool upgradeApp::OnInit()
{
    // Placeholder until the wizard exists: nothing to show yet.
    return false;
}
