// The page of a step whose work is not built yet: it says so plainly and lets the user move on.
#pragma once

#include "wizard/gui/UpgradeStep.h"

class CPendingStep : public CUpgradeStep
{
public:
    wxWindow* CreatePanel(wxWindow* parent) override;
    bool IsPreviousEnabled() override;
    bool IsNextEnabled() override;

protected:
    explicit CPendingStep(const wxString& what);

private:
    wxString m_what;
};
