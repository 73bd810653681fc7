/*
 * A pending page with Next switched off, so the wizard ends here.
 */
#include <wx/wx.h>

#include "steps/FinishedStep.h"

wxIMPLEMENT_DYNAMIC_CLASS(CFinishedStep, wxObject);

CFinishedStep::CFinishedStep() : CPendingStep(_("Summary of the results."))
{
}

bool CFinishedStep::IsNextEnabled()
{
    return false;
}
