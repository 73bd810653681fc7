// A stand-in for a loader step in the tests of the steps around the loaders: it applies,
// shows an empty page and waits for Next.
#include <wx/wx.h>

#include "wizard/gui/SimplePanel.h"
#include "wizard/gui/UpgradeStep.h"

class CStandInLoaderStep : public CUpgradeStep
{
public:
    wxWindow* CreatePanel(wxWindow* parent) override
    {
        m_panel = new SimplePanel(parent);
        return m_panel;
    }
    bool IsPreviousEnabled() override { return true; }
    bool IsNextEnabled() override { return true; }

    wxDECLARE_DYNAMIC_CLASS(CStandInLoaderStep);
};

wxIMPLEMENT_DYNAMIC_CLASS(CStandInLoaderStep, wxObject);
