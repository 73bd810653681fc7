// The serial adapter pulled in the middle of a board load and plugged back: the port is regained
// first, then the link reset (the break that returns the unit's loader to its firmware, and its
// pause) runs on the port that is back, then the user's retry loads the board whole. A break sent
// on the dead port reaches no unit: a real unit's loader would still wait for the rest of its
// image when the next attempt begins. (A break does not cross the simulator's pseudo-terminal, so
// the wire trace tells where it went.)
#include "LogCapture.h"
#include "ModuleResultPrinting.h"
#include "SimHarness.h"
#include "TestLoadHost.h"

#include "firmware/FirmwareData.h"
#include "firmware/UpgradeDataDSP.h"
#include "loaders/DspLoad.h"
#include "loaders/Transfer.h"
#include "loaders/VideoLoad.h"
#include "serial/ComPort.h"
#include "serial/WireTrace.h"
#include "TestTimings.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

namespace
{
const std::string FIRMWARE_DIR = std::string(K3XX_BINARY_DIR) + "/firmware";

struct PullCase
{
    const char* what;
    bool dsp;           // the DSP board; else the H450
    long long pullAt;   // bytes the unit has received when the adapter goes
};
} // namespace

TEST(BoardPull, TheRetryAfterARegainedPortLoadsTheBoard)
{
    const PullCase cases[] = {
        {"DSP, in its loader program", true, 1500},
        {"DSP, in its image", true, 40000},
        {"H450, in its image", false, 60000},
    };
    for (const PullCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string state = dir / "state";
        const std::string link = dir / "ttyLINK";
        simtest::Sim sim({"--firmware", FIRMWARE_DIR, "--state", state, "--link", link, "--loader-idle-ms", "800",
                          "--dsp-program-ms", "100", "--work-scale", "0.05", "--video-board", "H450", "--dsp-board",
                          "SB70", "--unplug-at-byte", std::to_string(c.pullAt), "--plug-back-ms", "300"});
        CWireTrace trace;
        ASSERT_TRUE(trace.Open(wxString::FromUTF8((dir / "trace.txt").c_str()), false));
        CComPort port;
        // The simulated loader gives up an attempt by its idle time (800 ms here, longer than the
        // adapter is out), which the full pause after the break covers.
        port.SetTimings(WithWait(UnitTimingsForTests(), &UnitTimings::resetPause, UnitTimings{}.resetPause.ms));
        port.SetTrace(&trace);
        ASSERT_TRUE(port.Open(wxString::FromUTF8(link.c_str()), 115200));
        TestLoadHost host;
        host.m_realPauses = true;
        host.m_awaitPortAnswers = {true};
        host.m_retryAnswers = {RetryChoice::Retry};
        CUpgradeDataDSP dsp;
        ASSERT_TRUE(dsp.SelectBoard(2));
        LogCapture log;
        ModuleResult result = ModuleResult::None;
        const std::function<bool()> loadOnce = [&] {
            result = c.dsp ? LoadDspFirmware(port, host, dsp) : LoadGx40bFirmware(port, host, GX40B_IMAGE, GX40B_IMAGE_SIZE);
            return result == ModuleResult::ProgramOk;
        };

        EXPECT_EQ(LoadWithRetry(port, host, c.dsp ? "DSP" : "Video", loadOnce), LoadOutcome::Loaded) << log.All();
        EXPECT_EQ(result, ModuleResult::ProgramOk) << log.All();
        // Asked once whether to wait for the port, and once whether to retry, in that order.
        const std::vector<std::string> questions = host.Questions();
        ASSERT_EQ(questions.size(), 3u) << log.All();
        EXPECT_EQ(questions[0].rfind("await port", 0), 0u) << questions[0];
        EXPECT_EQ(questions[1].rfind("port back", 0), 0u) << questions[1];
        EXPECT_EQ(questions[2].rfind("retry", 0), 0u) << questions[2];
        port.Close();
        sim.Stop();
        // The first break after the pull is on the regained port.
        std::istringstream lines(simtest::ReadText(dir / "trace.txt"));
        int opens = 0;
        int opensAtFirstBreak = -1;
        for (std::string line; std::getline(lines, line);)
        {
            if (line.find(" OPEN ") != std::string::npos)
                ++opens;
            if (line.find("BREAK on") != std::string::npos && opensAtFirstBreak < 0)
                opensAtFirstBreak = opens;
        }
        EXPECT_EQ(opens, 2) << "opened, and opened again once the adapter was back";
        EXPECT_EQ(opensAtFirstBreak, 2) << "the link reset ran on the dead port";
        if (c.dsp)
            EXPECT_TRUE(simtest::StateSection(state, "dsp-master") ==
                        simtest::LittleEndianWords(DSP_IMAGES[2].master, DSP_IMAGES[2].masterWords));
        else
            EXPECT_TRUE(simtest::StateSection(state, "gx40b") ==
                        simtest::Bytes(GX40B_IMAGE, GX40B_IMAGE + GX40B_IMAGE_SIZE));
    }
}
