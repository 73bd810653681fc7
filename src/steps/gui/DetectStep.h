// Step 2: finds the unit on the chosen port (or on every port), in recovery mode or running,
// and reads its identity and versions, on the step's worker thread.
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
    // Opens every candidate port, probes them side by side for the boot ROM of a unit in
    // recovery mode, then for a running unit; keeps the port that answered in the setup.
    bool FindUnit();
    // Serial number, configuration word, build, versions; switches the unit on on the way.

    SimplePanel* m_page = nullptr;
};
