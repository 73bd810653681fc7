/*
 * Supplies a pending page's text and registers it for creation by name.
 */
#include <wx/wx.h>

#include "steps/ComPortStep.h"

wxIMPLEMENT_DYNAMIC_CLASS(CComPortStep, wxObject);

CComPortStep::CComPortStep() : CPendingStep(_("Serial port selection."))
{
}
