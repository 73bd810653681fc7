// The detection page: the run finds the unit on the chosen port (or on every port), in recovery
// mode or running, and reads its identity and versions, on the step's worker thread.
#pragma once

#include "wizard/gui/UpgradeStep.h"

class SimplePanel;

class CDetectStep : public CUpgradeStep
{
public:
    wxWindow* CreatePanel(wxWindow* parent) override;
    ExitCode Entry() override;

    wxDECLARE_DYNAMIC_CLASS(CDetectStep);

private:
    SimplePanel* m_page = nullptr;
};
