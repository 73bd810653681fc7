/*
 * Hands its page text to CPendingStep and inherits the rest of its behaviour.
 */
#include <wx/wx.h>

#include "loaders/UpgradeMCUStep.h"

wxIMPLEMENT_DYNAMIC_CLASS(CUpgradeMCUStep, wxObject);

CUpgradeMCUStep::CUpgradeMCUStep() : CPendingStep(_("Loading of the main firmware."))
{
}
