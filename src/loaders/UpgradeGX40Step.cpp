/*
 * Hands its page text to CPendingStep and inherits the rest of its behaviour.
 */
#include <wx/wx.h>

#include "loaders/UpgradeGX40Step.h"

wxIMPLEMENT_DYNAMIC_CLASS(CUpgradeGX40Step, wxObject);

CUpgradeGX40Step::CUpgradeGX40Step() : CPendingStep(_("Loading of the H400 video board firmware."))
{
}
