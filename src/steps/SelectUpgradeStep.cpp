/*
 * Supplies a pending page's text and registers it for creation by name.
 */
#include <wx/wx.h>

#include "steps/SelectUpgradeStep.h"

wxIMPLEMENT_DYNAMIC_CLASS(CSelectUpgradeStep, wxObject);

CSelectUpgradeStep::CSelectUpgradeStep() : CPendingStep(_("Firmware selection."))
{
}
