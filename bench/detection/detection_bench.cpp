// Detection against the unit simulator at line rate, timed on the wizard's own detection step:
// from the start of the run (port named on the command line, so the welcome and port pages are
// skipped) to the hardware page, which follows once the unit's identity and versions are read.
// The figure is set against the waits the detection prescribes plus the time the strictly
// sequential questions and answers need on the line; the rest is what the loader adds.
//   build/bench/detection_bench [runs]     (needs a display; bench/detection.sh provides one)
#include "RunStateForTests.h"
#include "LogCapture.h"
#include "StepTestSupport.h"

#include "run/UpgradeSetup.h"
#include "wizard/gui/StepTable.h"

#include <wx/wx.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

const double LINE_BYTES_PER_SECOND = 11520.0;

// The detection's fixed waits: 100 ms after opening, sixteen 00h bytes 20 ms apart, 100 ms after
// B0h, a 50 ms break, 500 ms before "Main.Model?", 100 ms before reading the answers, and the
// power-on progress of 101 steps of 100 ms.
const double PRESCRIBED_S = 0.100 + 16 * 0.020 + 0.100 + 0.050 + 0.500 + 0.100 + 101 * 0.100;

const int RUN_LIMIT_MS = 60000;
const char* const SERIAL = "K3X0012345";

long long WallMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// "\rKey?\r" out, "Key=value\r" back.
double ExchangeBytes(const wxString& key, const wxString& value)
{
    return (key.length() + 3) + (key.length() + 1 + value.length() + 1);
}

struct Run
{
    double seconds = 0;
    double lineSeconds = 0;
    std::vector<std::pair<long long, wxString>> phases;
};

bool DetectOnce(Run& run)
{
    SimulatedUnit unit({"--line-rate", "--serial", SERIAL});
    if (unit.Port().empty())
    {
        std::fprintf(stderr, "the simulator did not start\n");
        return false;
    }
    LogCapture log; // its lines mark the phases
    // The program's own pages, by their factories: found by class name, as the window tests find
    // them, they would be missing here, where nothing else links them in. The run stops at the
    // hardware page, before any loader.
    WizardFixture wizard(ProgramSteps());
    StateOf(wizard).m_options.m_auto = true;
    StateOf(wizard).m_options.m_commandLinePort = unit.Port();
    const long long startWall = WallMs();
    const Clock::time_point start = Clock::now();
    wizard->GoToStep(RunStep::Welcome);
    if (!PumpUntil([&] { return wizard->GetCurrentStep() >= RunStep::NotFound; }, RUN_LIMIT_MS)
        || !PumpUntil([&] { return wizard->GetCurrentStep() != RunStep::Detect; }, RUN_LIMIT_MS))
    {
        std::fprintf(stderr, "detection did not end (step %d)\n", static_cast<int>(wizard->GetCurrentStep()));
        for (const auto& line : log.TimedLines())
            std::fprintf(stderr, "  %s\n", static_cast<const char*>(line.second.utf8_str()));
        return false;
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (wizard->GetCurrentStep() != RunStep::SelectHardware)
    {
        std::fprintf(stderr, "no unit was found\n");
        return false;
    }
    const CBuildInfo& detected = StateOf(wizard).m_session.m_detected;
    // The waits after B0h (at 9600 bit/s), "Main.Model?" and "Main.Power=On" begin once these
    // have left the PC; the questions after "Main.Model?" wait for their answers one after
    // another; the answer to "Main.Model?" and the rest of the recovery probe cross during the waits.
    const double bytes = 1 * LINE_BYTES_PER_SECOND / 960.0 + 13 + 15 + ExchangeBytes("Main.Serial", SERIAL)
        + ExchangeBytes("Video.Config", wxString::Format("%08X", detected.m_hardwareConfig)) + ExchangeBytes("Main.Build", detected.m_build)
        + ExchangeBytes("Main.Version", detected.m_mainVersion) + ExchangeBytes("DSP.Version", detected.m_dspVersion)
        + ExchangeBytes("Video.Version", detected.m_videoVersion);
    run.lineSeconds = bytes / LINE_BYTES_PER_SECOND;
    for (const auto& line : log.TimedLines())
        run.phases.emplace_back(line.first - startWall, line.second);
    return true;
}
} // namespace

// Phases of one run: the log lines with their times from the start.
static void PrintPhases(const Run& run)
{
    for (const auto& phase : run.phases)
        std::printf("  %6lld ms  %s\n", phase.first, static_cast<const char*>(phase.second.utf8_str()));
}

static int RunBench(int runs)
{
    std::vector<Run> done;
    for (int i = 0; i < runs; ++i)
    {
        Run run;
        if (!DetectOnce(run))
            return 1;
        const double ideal = PRESCRIBED_S + run.lineSeconds;
        std::printf("run %d: %.3f s (prescribed waits %.3f s + questions on the line %.3f s = %.3f s), "
                    "ratio %.4f, the loader adds %.0f ms\n",
                    i + 1, run.seconds, PRESCRIBED_S, run.lineSeconds, ideal, run.seconds / ideal,
                    1000 * (run.seconds - ideal));
        std::fflush(stdout);
        done.push_back(run);
    }
    std::sort(done.begin(), done.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    const Run& median = done[done.size() / 2];
    const double ideal = PRESCRIBED_S + median.lineSeconds;
    std::printf("median of %d: %.3f s against %.3f s, ratio %.4f, the loader adds %.0f ms\n", runs, median.seconds,
                ideal, median.seconds / ideal, 1000 * (median.seconds - ideal));
    std::printf("phases of the median run:\n");
    PrintPhases(median);
    return 0;
}

class BenchApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

wxIMPLEMENT_APP_NO_MAIN(BenchApp);

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    int wxArgc = 1;
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(wxArgc, argv) || !wxTheApp->CallOnInit())
    {
        std::fprintf(stderr, "cannot start the toolkit (is there a display?)\n");
        return 1;
    }
    const int status = RunBench(runs);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return status;
}
