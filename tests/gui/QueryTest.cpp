// A step asks the unit through the setup's open port.
#include <wx/wx.h>

#include "SerialTestPty.h"
#include "serial/ComPort.h"
#include "wizard/UpgradeSetup.h"
#include "wizard/gui/UpgradeStep.h"

#include <gtest/gtest.h>

namespace
{
// Stands in for a real step: the constructor sets the setup pointer itself, and no page is built,
// so Query runs without a dialog.
class CQueryingStep : public CUpgradeStep
{
public:
    explicit CQueryingStep(CUpgradeSetup* setup) { m_setup = setup; }
    wxWindow* CreatePanel(wxWindow*) override { return nullptr; }
};

TEST(StepQuery, AsksTheUnitOnTheSetupPort)
{
    SerialTestPty pty;
    CUpgradeSetup setup;
    setup.m_port = std::make_unique<CComPort>();
    ASSERT_TRUE(setup.m_port->Open(wxString::FromUTF8(pty.Name().c_str()), 115200));
    // The played text repeats the question before the answer and spells the key in lower case;
    // Query must still return just the value after the equals sign.
    pty.Play({{20, "Main.Version?\r"}, {10, "main.version=v1.37\r"}});

    CQueryingStep step(&setup);
    EXPECT_EQ(step.Query("Main.Version", 2000), "v1.37");
    // 15 bytes: a leading carriage return, the 13 characters of "Main.Version?" and the closing
    // one.
    EXPECT_EQ(pty.Receive(15), "\rMain.Version?\r");
}

TEST(StepQuery, NoPortNoAnswer)
{
    CUpgradeSetup setup;
    CQueryingStep step(&setup);
    EXPECT_EQ(step.Query("Main.Version", 0), "");
}
} // namespace
