/*
 * Supplies a pending page's text and registers it for creation by name.
 */
#include <wx/wx.h>

#include "steps/SelectHardwareStep.h"

wxIMPLEMENT_DYNAMIC_CLASS(CSelectHardwareStep, wxObject);

CSelectHardwareStep::CSelectHardwareStep() : CPendingStep(_("Hardware selection."))
{
}
