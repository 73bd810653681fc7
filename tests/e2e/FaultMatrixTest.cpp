// The faults the other load tests leave out, for every loader end to end against the simulator:
// the unit going silent in the middle of a load, the port vanishing mid-transfer (the simulator
// killed, or its tty hung up as when a USB adapter is pulled out), and the board faults not tried
// elsewhere. Each must end in the load's result text within the protocol's timeouts, with the retry
// offered, or for a vanished port the wait for it offered instead (a retry or a power cycle cannot
// help while it is gone), and a main load must leave the user's settings saved.
#include "FirmwareTestSupport.h"
#include "LogCapture.h"
#include "TestLoadHost.h"
#include "SimHarness.h"
#include "ModuleResultPrinting.h"

#include "firmware/FirmwareData.h"
#include "firmware/UpgradeDataDSP.h"
#include "loaders/DspLoad.h"
#include "run/MainLoadRun.h"
#include "loaders/Transfer.h"
#include "loaders/VideoLoad.h"
#include "serial/ComPort.h"
#include "run/UpgradeSetup.h"
#include "TestTimings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

const std::string FIRMWARE_DIR = std::string(K3XX_BINARY_DIR) + "/firmware";
// Far beyond every timeout a load waits through (10 s per acknowledgement at most), so that only
// a hang trips it on a busy machine.
const long long HANG_BOUND_MS = 90000;

// A host that runs an action once, the first time the bar passes a share of its segment:
// the fault strikes in the middle of the transfer, wherever the timing of the machine puts it.
class FaultingHost : public TestLoadHost
{
public:
    void SetProgress(int percent) override
    {
        TestLoadHost::SetProgress(percent);
        if (m_strike && !m_struck && percent >= m_strikeAtPercent)
        {
            m_struck = true;
            m_strike();
        }
    }

    std::function<void()> m_strike;
    int m_strikeAtPercent = 20;
    bool m_struck = false;
};

enum class Board
{
    Dsp,
    Gx40,
    Gx40b
};

std::vector<uint32_t> SomeWords(size_t count, uint32_t seed)
{
    std::vector<uint32_t> words(count);
    for (uint32_t& w : words)
        w = seed = seed * 1664525u + 1013904223u;
    return words;
}

struct BoardFault
{
    const char* name;
    Board board;
    std::vector<std::string> options;  // the simulator's; empty with vanish
    bool vanish;                        // the simulator is killed in the middle of the transfer
    ModuleResult result;
    std::vector<std::string> lines;    // in the log, in this order
};

void PrintTo(const BoardFault& c, std::ostream* out)
{
    *out << c.name;
}

class BoardLoadFault : public testing::TestWithParam<BoardFault>
{
};

TEST_P(BoardLoadFault, EndsInItsResultWithTheRetryOffered)
{
    const BoardFault& c = GetParam();
    std::vector<std::string> args = {"--firmware", FIRMWARE_DIR, "--loader-idle-ms", "1000", "--dsp-program-ms", "100",
                                     "--video-board", c.board == Board::Gx40 ? "H400" : "H450", "--dsp-board", "SB70",
                                     "--work-scale", "0.1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    simtest::Sim sim(args);
    ASSERT_FALSE(sim.PortPath().empty());
    CTestPort port;
    ASSERT_TRUE(port.Open(wxString::FromUTF8(sim.PortPath().c_str()), 115200));

    FaultingHost host;
    // the loader's waits as on a real run: the loader program goes out only once the unit's
    // firmware has handed over, and the board gives up within the pause after an attempt
    host.m_realPauses = true;
    if (c.vanish)
        host.m_strike = [&sim] { sim.Signal(SIGKILL); };
    // a vanished port is not retried: the host, which cannot wait for it, is asked that instead
    host.m_retryAnswers = {RetryChoice::Skip};
    LogCapture log;
    // A master of a few kilobytes: the simulator at full speed takes the words at once, but the
    // loader cannot tell before the unit answers and gives them the time they take on a real line
    // (over a minute for the carried master) before its wait for an answer that a fault keeps back
    // begins. The slave is long enough for a vanishing port to cut it off.
    TempDir images;
    CUpgradeDataDSP dsp;
    ASSERT_TRUE(dsp.SelectBoard(2));
    ASSERT_TRUE(dsp.LoadFromFile(WriteDspFile(images, "master.txt", SomeWords(1024, 1)), 0));
    ASSERT_TRUE(dsp.LoadFromFile(WriteDspFile(images, "slave.txt", SomeWords(65536, 2)), 1));
    ModuleResult result = ModuleResult::None;
    const std::function<bool()> loadOnce = [&] {
        switch (c.board)
        {
        case Board::Dsp:
            return (result = LoadDspFirmware(port, host, dsp)) == ModuleResult::ProgramOk;
        case Board::Gx40:
            return (result = LoadGx40Firmware(port, host, GX40_IMAGE, GX40_IMAGE_SIZE)) == ModuleResult::ProgramOk;
        case Board::Gx40b:
            return (result = LoadGx40bFirmware(port, host, GX40B_IMAGE, GX40B_IMAGE_SIZE)) == ModuleResult::ProgramOk;
        }
        return false;
    };
    const wxString moduleName = c.board == Board::Dsp ? "DSP" : "Video";

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(c.vanish ? LoadOutcome::Terminated : LoadOutcome::Skipped, LoadWithRetry(port, host, moduleName, loadOnce));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), HANG_BOUND_MS);
    if (c.vanish)
    {
        EXPECT_TRUE(host.m_struck) << "the load ended before the fault could strike";
    }
    EXPECT_EQ(c.result, result) << "the last attempt's result";
    const std::vector<std::string> questions = {c.vanish ? "await port " + sim.PortPath()
                                                         : "retry " + std::string(moduleName.utf8_str())};
    EXPECT_EQ(questions, host.Questions());
    size_t from = 0;
    const std::string text = log.Text();
    for (const std::string& line : c.lines)
    {
        const size_t at = text.find(line, from);
        EXPECT_NE(std::string::npos, at) << line << "\n" << text;
        if (at != std::string::npos)
            from = at + line.size();
    }
    EXPECT_EQ(std::string::npos, text.find("completed successfully")) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, BoardLoadFault,
    testing::Values(
        // the unit stops answering after some blocks
        BoardFault{"dsp_silent", Board::Dsp, {"--fault-silent-after", "1"}, false, ModuleResult::ProgramError,
                   {"download error image", "skip step selected"}},
        BoardFault{"gx40_silent", Board::Gx40, {"--fault-silent-after", "100"}, false, ModuleResult::ProgramError,
                   {"programming error", "skip step selected"}},
        BoardFault{"gx40b_silent", Board::Gx40b, {"--fault-silent-after", "100"}, false, ModuleResult::ProgramError,
                   {"programming error", "skip step selected"}},
        // the port vanishes mid-transfer
        BoardFault{"dsp_vanished", Board::Dsp, {}, true, ModuleResult::ProgramError,
                   {"port lost: ", "not waiting for ", "terminate selected"}},
        BoardFault{"gx40_vanished", Board::Gx40, {}, true, ModuleResult::ProgramError,
                   {"port lost: ", "programming error", "not waiting for ", "terminate selected"}},
        BoardFault{"gx40b_vanished", Board::Gx40b, {}, true, ModuleResult::ProgramError,
                   {"port lost: ", "programming error", "not waiting for ", "terminate selected"}},
        // faults the board load tests do not try
        BoardFault{"gx40_no_upgrade_confirm", Board::Gx40, {"--fault-no-upgrade-confirm"}, false, ModuleResult::LoadError,
                   {"download boot loader error", "skip step selected"}},
        BoardFault{"gx40b_no_announce", Board::Gx40b, {"--fault-no-announce"}, false, ModuleResult::LoadError,
                   {"download boot loader error", "skip step selected"}},
        BoardFault{"gx40_no_checksum", Board::Gx40, {"--fault-no-checksum", "gx40"}, false, ModuleResult::ChecksumError,
                   {"program OK", "checksum error", "skip step selected"}},
        BoardFault{"gx40b_no_final_checksum", Board::Gx40b, {"--fault-no-checksum", "gx40b:30"}, false,
                   ModuleResult::ChecksumError, {"program OK", "checksum error", "skip step selected"}},
        BoardFault{"gx40b_missing_ack", Board::Gx40b, {"--fault-ack-miss", "200"}, false, ModuleResult::ProgramError,
                   {"programming error", "skip step selected"}},
        BoardFault{"dsp_ng", Board::Dsp, {"--fault-ack-ng", "1"}, false, ModuleResult::ProgramError,
                   {"download error image 1", "skip step selected"}}),
    [](const testing::TestParamInfo<BoardFault>& info) { return std::string(info.param.name); });

std::map<std::string, std::string> SnapshotValues(const std::string& dir)
{
    std::map<std::string, std::string> values;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
    {
        if (entry.path().filename().string().rfind("settings-", 0) != 0)
            continue;
        const simtest::Bytes text = simtest::ReadFileBytes(entry.path().string());
        std::istringstream in(std::string(text.begin(), text.end()));
        for (std::string line; std::getline(in, line);)
        {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const size_t equals = line.find('=');
            if (equals != std::string::npos)
                values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

// The hang-up the kernel gives every open file of a tty whose USB adapter is pulled out: reads
// find nothing more and writes fail, while the unit itself (here the simulator) carries on. Needs
// CAP_SYS_ADMIN; the fd is opened before the loader takes the port, since it holds it exclusively.
class TtyHangUp
{
public:
    explicit TtyHangUp(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~TtyHangUp()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TtyHangUp(const TtyHangUp&) = delete;
    TtyHangUp& operator=(const TtyHangUp&) = delete;

    bool Pull() const { return m_fd >= 0 && ::ioctl(m_fd, TIOCVHANGUP) == 0; }

    // Whether this process may hang the tty up at all; tried on a pty of its own.
    static bool Allowed()
    {
        int master = -1;
        int slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return false;
        const bool allowed = ::ioctl(slave, TIOCVHANGUP) == 0;
        ::close(slave);
        ::close(master);
        return allowed;
    }

private:
    int m_fd;
};

struct VanishingPort
{
    const char* name;
    bool hangUp;  // false: the simulator killed outright
};

void PrintTo(const VanishingPort& c, std::ostream* out)
{
    *out << c.name;
}

class MainLoadFault : public ::testing::TestWithParam<VanishingPort>
{
};

// The port goes away half way through the main image: the load ends in "Program Error", the user is
// told the port went (and the host cannot wait for it; no power-cycle question, which cannot help
// while the port is gone), nothing is written back to a unit that cannot be reached, and the
// settings read before the load are in the snapshot beside the log.
TEST_P(MainLoadFault, PortVanishedMidImageKeepsTheSettingsInTheSnapshot)
{
    const VanishingPort& c = GetParam();
    if (c.hangUp && !TtyHangUp::Allowed())
        GTEST_SKIP() << "hanging up a tty needs CAP_SYS_ADMIN";
    TempDir dir;
    simtest::Sim sim({"--firmware", FIRMWARE_DIR, "--loader-idle-ms", "300", "--setting", "Main.Volume=-35",
                      "--setting", "Preset4.Name=Night"});
    ASSERT_FALSE(sim.PortPath().empty());
    const TtyHangUp adapter(sim.PortPath());
    CTestPort port;
    ASSERT_TRUE(port.Open(wxString::FromUTF8(sim.PortPath().c_str()), 115200));
    CUpgradeSetup setup;
    setup.m_session.m_detected.m_mainVersion = "v1.38";
    setup.m_plan.m_mcuData.SelectImage("K330_GX40B_DAB");
    FaultingHost host;
    host.m_realPauses = true;
    host.m_powerCycleAnswers = {false};
    bool pulled = false;
    if (c.hangUp)
        host.m_strike = [&] { pulled = adapter.Pull(); };
    else
        host.m_strike = [&] { pulled = true; sim.Signal(SIGKILL); };
    MainLoadOptions options;
    options.snapshotDirectory = wxString::FromUTF8(dir.Path().c_str());
    LogCapture log;

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(MainLoadEnd::Summary, RunMainLoad(port, host, setup, options));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), HANG_BOUND_MS);
    EXPECT_TRUE(host.m_struck);
    EXPECT_TRUE(pulled);
    EXPECT_EQ(ModuleResult::ProgramError, setup.m_outcome.m_results[MODULE_MAIN]);
    EXPECT_FALSE(setup.m_outcome.m_mainLoaded);
    EXPECT_EQ(std::vector<std::string>{"await port " + sim.PortPath()}, host.Questions());
    EXPECT_FALSE(log.Has("restore user settings")) << log.Text();
    const auto saved = SnapshotValues(dir.Path());
    ASSERT_EQ(1u, saved.count("Main.Volume")) << log.Text();
    EXPECT_EQ("-35", saved.at("Main.Volume"));
    EXPECT_EQ("Night", saved.at("Preset4.Name"));
}

INSTANTIATE_TEST_SUITE_P(Vanishing, MainLoadFault,
                         ::testing::Values(VanishingPort{"simulator_killed", false},
                                           VanishingPort{"adapter_pulled", true}),
                         [](const ::testing::TestParamInfo<VanishingPort>& info) { return info.param.name; });
} // namespace
