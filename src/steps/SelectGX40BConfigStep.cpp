/*
 * Supplies a pending page's text and registers it for creation by name.
 */
#include <wx/wx.h>

#include "steps/SelectGX40BConfigStep.h"

wxIMPLEMENT_DYNAMIC_CLASS(CSelectGX40BConfigStep, wxObject);

CSelectGX40BConfigStep::CSelectGX40BConfigStep() : CPendingStep(_("Video module options."))
{
}
