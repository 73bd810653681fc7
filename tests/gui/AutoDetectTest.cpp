// "Auto Detect" with the machine's real port list: run under umockdev-run with ports.umockdev
// (a USB adapter ttyUSB0, an on-board ttyS0 and an empty UART slot ttyS1), the adapter joined
// to the unit simulator. Outside umockdev the test is skipped; ctest runs it inside.
// umockdev answers the port's exclusive-open request on its own device nodes with ENOTTY, so
// the mocked devices name nodes of their own (DEVNAME) in PORTS_DIR: links to pseudo-terminals.
#include "StepTestSupport.h"

#include "steps/gui/StepTable.h"

#include <wx/combobox.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdlib.h>
#include <unistd.h>

namespace
{
const std::string PORTS_DIR = "/tmp/k3xx-autodetect-ports";

// A pseudo-terminal that nobody answers on: the on-board port with nothing connected.
class SilentPort
{
public:
    SilentPort() : m_master(posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            m_path = ptsname(m_master);
    }
    ~SilentPort()
    {
        if (m_master >= 0)
            close(m_master);
    }
    const std::string& Path() const { return m_path; }

private:
    int m_master;
    std::string m_path;
};
} // namespace

TEST(AutoDetect, TriesEveryPortOfTheMachineAndFindsTheUnitOnTheAdapter)
{
    const char* testbed = std::getenv("UMOCKDEV_DIR");
    if (!testbed)
        GTEST_SKIP() << "needs umockdev-run with ports.umockdev";

    SimulatedUnit unit({"--model", "K340"});
    ASSERT_FALSE(unit.Port().empty());
    SilentPort onBoard;
    ASSERT_FALSE(onBoard.Path().empty());
    std::error_code ignored;
    std::filesystem::remove_all(PORTS_DIR, ignored);
    std::filesystem::create_directory(PORTS_DIR);
    ASSERT_EQ(0, symlink(unit.sim.PortPath().c_str(), (PORTS_DIR + "/ttyUSB0").c_str()));
    ASSERT_EQ(0, symlink(onBoard.Path().c_str(), (PORTS_DIR + "/ttyS0").c_str()));
    const wxString adapter = PORTS_DIR + "/ttyUSB0";
    const wxString serial = PORTS_DIR + "/ttyS0";

    LogLines log;
    WizardFixture wizard(StepsWithStandInLoaders());
    wizard->GoToStep(STEP_COM_PORT);
    wxComboBox* ports = Named<wxComboBox>(PageOf(wizard.Get()), "ID_COMPORT");
    ASSERT_NE(nullptr, ports);
    wxArrayString expected = Names({"Auto Detect"});
    expected.push_back(serial);
    expected.push_back(adapter);
    EXPECT_EQ(expected, ports->GetStrings()) << "the empty UART slot ttyS1 is no port";
    EXPECT_EQ("Auto Detect", ports->GetValue());

    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetStepIndex() == STEP_SELECT_HARDWARE; }, DETECTION_LIMIT_MS))
        << log.All();
    wxString missing;
    EXPECT_TRUE(log.InOrder({"Auto Detect selected", serial + " opened", adapter + " opened",
                             "no units found in recovery mode", "found K340 on " + adapter},
                            &missing))
        << "missing or out of order: " << missing << "\n"
        << log.All();
    EXPECT_EQ(adapter, wizard->m_setup.m_portName);
    std::filesystem::remove_all(PORTS_DIR, ignored);
}
