#include <wx/wx.h>

#include "loaders/UpgradeDSPStep.h"

wxIMPLEMENT_DYNAMIC_CLASS(CUpgradeDSPStep, wxObject);

CUpgradeDSPStep::CUpgradeDSPStep() : CPendingStep(_("Loading of the DSP firmware."))
{
}
