/*
 * Hands its page text to CPendingStep and inherits the rest of its behaviour.
 */
#include <wx/wx.h>

#include "loaders/UpgradeGX40BStep.h"

wxIMPLEMENT_DYNAMIC_CLASS(CUpgradeGX40BStep, wxObject);

CUpgradeGX40BStep::CUpgradeGX40BStep() : CPendingStep(_("Loading of the H420/H450 video board firmware."))
{
}
