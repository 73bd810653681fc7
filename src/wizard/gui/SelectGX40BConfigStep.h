// Step 5: the options fitted to an H450 video module (mezzanine cards), which go into the
// hardware configuration word stamped into the main firmware.
#pragma once

#include "wizard/gui/UpgradeStep.h"

class wxChoice;

class CSelectGX40BConfigStep : public CUpgradeStep
{
public:
    wxWindow* CreatePanel(wxWindow* parent) override;
    StepMove GetNextStep() override;
    bool IsPreviousEnabled() override;
    bool IsNextEnabled() override;

    wxDECLARE_DYNAMIC_CLASS(CSelectGX40BConfigStep);

private:
    wxChoice* m_mezzanine1 = nullptr;
    wxChoice* m_mezzanine2 = nullptr;
};
