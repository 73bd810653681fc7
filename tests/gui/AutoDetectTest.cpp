// "Auto Detect" with the machine's real port list: run under umockdev-run with ports.umockdev
// (two USB adapters ttyUSB2 and ttyUSB10, an on-board ttyS0 and an empty UART slot ttyS1), each
// adapter joined to a simulated unit of its own. Outside umockdev the test is skipped; ctest runs
// it inside.
// umockdev answers the port's exclusive-open request on its own device nodes with ENOTTY, so
// the mocked devices name nodes of their own (DEVNAME) in PORTS_DIR: links to pseudo-terminals.
#include "RunStateForTests.h"
#include "LogCapture.h"
#include "StepTestSupport.h"

#include "wizard/gui/StepTable.h"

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

TEST(AutoDetect, TriesThePortsInTextOrderAndFindsTheUnitOnTheFirstThatAnswers)
{
    const char* testbed = std::getenv("UMOCKDEV_DIR");
    if (!testbed)
        GTEST_SKIP() << "needs umockdev-run with ports.umockdev";

    SimulatedUnit second({"--model", "K340"});
    SimulatedUnit first({"--model", "K330"});
    ASSERT_FALSE(second.Port().empty());
    ASSERT_FALSE(first.Port().empty());
    SilentPort onBoard;
    ASSERT_FALSE(onBoard.Path().empty());
    std::error_code ignored;
    std::filesystem::remove_all(PORTS_DIR, ignored);
    std::filesystem::create_directory(PORTS_DIR);
    ASSERT_EQ(0, symlink(second.sim.PortPath().c_str(), (PORTS_DIR + "/ttyUSB2").c_str()));
    ASSERT_EQ(0, symlink(first.sim.PortPath().c_str(), (PORTS_DIR + "/ttyUSB10").c_str()));
    ASSERT_EQ(0, symlink(onBoard.Path().c_str(), (PORTS_DIR + "/ttyS0").c_str()));
    const wxString adapter2 = PORTS_DIR + "/ttyUSB2";
    const wxString adapter10 = PORTS_DIR + "/ttyUSB10";
    const wxString serial = PORTS_DIR + "/ttyS0";

    LogCapture log;
    WizardFixture wizard(StepsWithStandInLoaders());
    wizard->GoToStep(RunStep::ComPort);
    wxComboBox* ports = Named<wxComboBox>(PageOf(wizard.Get()), "ID_COMPORT");
    ASSERT_NE(nullptr, ports);
    // names compared as text: ttyUSB10 before ttyUSB2; the adapters here give no USB identity
    wxArrayString expected = Names({"Auto Detect"});
    expected.push_back(serial + wxString::FromUTF8(" \u2014 on-board serial port"));
    expected.push_back(adapter10);
    expected.push_back(adapter2);
    EXPECT_EQ(expected, ports->GetStrings()) << "the empty UART slot ttyS1 is no port";
    EXPECT_EQ("Auto Detect", ports->GetValue());

    ASSERT_TRUE(Press(wizard.Get(), "ID_NEXT"));
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::SelectHardware; }, DETECTION_LIMIT_MS))
        << log.All();
    wxString missing;
    EXPECT_TRUE(log.InOrder({"Auto Detect selected", serial + " opened", adapter10 + " opened", adapter2 + " opened",
                             "no units found in recovery mode", "found K330 on " + adapter10},
                            &missing))
        << "missing or out of order: " << missing << "\n"
        << log.All();
    // The adapter's latency timer stays at 16 ms (its device node is a pseudo-terminal, which takes
    // no low-latency request): the log says what it costs.
    EXPECT_TRUE(("\n" + log.All())
                    .Contains("\nport " + adapter10 + ": the adapter's latency timer is 16 ms: a main load with the "
                              "settings kept takes about"))
        << log.All();
    EXPECT_EQ(adapter10, StateOf(wizard).m_session.m_portName);
    EXPECT_EQ("K330", StateOf(wizard).m_session.m_detected.m_model);
    std::filesystem::remove_all(PORTS_DIR, ignored);
}
