/*
 * Supplies a pending page's text and registers it for creation by name.
 */
#include <wx/wx.h>

#include "steps/NotFoundStep.h"

wxIMPLEMENT_DYNAMIC_CLASS(CNotFoundStep, wxObject);

CNotFoundStep::CNotFoundStep() : CPendingStep(_("No unit was found."))
{
}
