// The loader step of the GX40B board of the H420 and H450 video modules: a page with message and bar, and the
// board's load, repeated as long as the user asks for another attempt.
#pragma once

#include "wizard/gui/UpgradeStep.h"

class CUpgradeGX40BStep : public CUpgradeStep
{
public:
    bool IsApplicable() override;
    wxWindow* CreatePanel(wxWindow* parent) override;
    ExitCode Entry() override;

    wxDECLARE_DYNAMIC_CLASS(CUpgradeGX40BStep);
};
