#include <wx/wx.h>

#include "steps/DetectStep.h"

wxIMPLEMENT_DYNAMIC_CLASS(CDetectStep, wxObject);

CDetectStep::CDetectStep() : CPendingStep(_("Detection of the unit."))
{
}
