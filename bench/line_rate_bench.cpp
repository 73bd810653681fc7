// Every transfer against the unit simulator at line rate (--line-rate: 115200 bit/s, 10 bits per
// byte, so at most 11,520 bytes/s each way), each as a ratio to the time its bytes need on
// the line. The first benchmark measures what the simulated line really delivers in this run;
// every ratio below uses that figure. bench/line-rate.sh runs them (not part of ./test).
//
// Counters: line_Bps   the line's measured rate (bytes/s)
//           wire_bytes the bytes that have to cross the line one after another
//           ideal_s    wire_bytes at the measured rate, plus the waits the protocol prescribes
//           ratio      measured time / ideal_s (1.00 = the line is the only limit)
//           cpu_pct    the loader's own CPU time over the wall time, in % of one core
#include "SimHarness.h"
#include "TempDir.h"
#include "TestLoadHost.h"

#include "firmware/FirmwareData.h"
#include "firmware/UpgradeDataDSP.h"
#include "firmware/UpgradeDataMCU.h"
#include "loaders/DspLoad.h"
#include "loaders/MainLoad.h"
#include "loaders/VideoLoad.h"
#include "run/MainLoadRun.h"
#include "serial/ComPort.h"
#include "settings/UnitSettings.h"
#include "run/UpgradeSetup.h"

#include <benchmark/benchmark.h>

#include <wx/log.h>
#include <wx/utils.h>

#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

const double NOMINAL_LINE_BPS = 11520.0;
const size_t SECTOR_SIZE = 0x10000;
const size_t GX40B_SECTORS = 112;
const std::string FIRMWARE_DIR = std::string(K3XX_BINARY_DIR) + "/firmware";
// Every module load begins with "Main.Upgrade=Boot" (CR before and after), its answer
// "Main.Upgrade=OK" and, after the loader program, the program's announcement: one after another.
const double UPGRADE_EXCHANGE_BYTES = 19 + 16 + 20;
// The protocol's own wait between the answer and the loader program.
const double LOADER_WAIT_S = 0.1;

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Unit
{
    wxLogNull quiet;
    simtest::Sim sim;
    CComPort port;
    TestLoadHost host;
    ModuleResult result = ModuleResult::None;

    explicit Unit(std::vector<std::string> args)
        : sim([&] {
              // the unit's flash work instant: the figures are the loader's and the line's
              args.insert(args.begin(), {"--firmware", FIRMWARE_DIR, "--work-scale", "0"});
              return args;
          }())
    {
        host.m_realPauses = true; // the waits the protocol prescribes count in the figures
    }
    bool Open() { return port.Open(wxString::FromUTF8(sim.PortPath().c_str()), 115200); }
};

// What the simulated line delivers: a run of bytes the unit reads and drops (empty lines),
// then a query; the answer comes once every byte before it has been read at the line's pace.
double MeasureLine()
{
    Unit unit({"--line-rate"});
    if (!unit.Open())
        return 0;
    const std::string filler(23040, '\r');
    const std::string query = "Main.Model?\r";
    const Clock::time_point start = Clock::now();
    unit.port.Write(filler.data(), static_cast<int>(filler.size()));
    unit.port.SendCommand("Main.Model?");
    if (!unit.port.WaitFor("^Main\\.Model=", true, 30000))
        return 0;
    const double seconds = SecondsSince(start);
    // the answer ("Main.Model=K330" and CR) crosses the line after the query
    return (filler.size() + query.size() + 1 + 16) / seconds;
}

double LineRate()
{
    static const double rate = MeasureLine();
    return rate;
}

// One timed run: fills the counters from the bytes that must cross and the prescribed waits.
template <typename Work>
void TimeTransfer(benchmark::State& state, double wireBytes, double prescribedWaitSeconds, Work work)
{
    const double line = LineRate();
    if (line <= 0)
    {
        state.SkipWithError("the simulator's line could not be measured");
        return;
    }
    double seconds = 0;
    double cpu = 0;
    for (auto _ : state)
    {
        const double cpuBefore = CpuSeconds();
        const Clock::time_point start = Clock::now();
        if (!work())
        {
            state.SkipWithError("the transfer failed");
            return;
        }
        seconds = SecondsSince(start);
        cpu = CpuSeconds() - cpuBefore;
        state.SetIterationTime(seconds);
    }
    const double ideal = wireBytes / line + prescribedWaitSeconds;
    state.counters["line_Bps"] = line;
    state.counters["wire_bytes"] = wireBytes;
    state.counters["ideal_s"] = ideal;
    state.counters["measured_s"] = seconds;
    state.counters["ratio"] = seconds / ideal;
    state.counters["cpu_pct"] = 100.0 * cpu / seconds;
}

void BM_LineLimit(benchmark::State& state)
{
    for (auto _ : state)
        state.counters["line_Bps"] = LineRate();
    state.counters["ratio_to_nominal"] = LineRate() / NOMINAL_LINE_BPS;
}
BENCHMARK(BM_LineLimit)->Iterations(1)->Unit(benchmark::kSecond);

// "Main.Upgrade=Boot" and its answer, the loader program, the image in 1024-byte blocks with a
// 4-byte header each (address and length), the unit's CRC-32.
void BM_MainImage(benchmark::State& state)
{
    Unit unit({"--line-rate"});
    CUpgradeDataMCU images;
    images.SelectImage("K330_GX40B_DAB");
    if (!unit.Open())
    {
        state.SkipWithError("no simulator");
        return;
    }
    const double wire = UPGRADE_EXCHANGE_BYTES + MAIN_LOADER_PROGRAM_SIZE + MCU_IMAGE_SIZE;
    TimeTransfer(state, wire, LOADER_WAIT_S, [&] {
        return LoadMainFirmware(unit.port, unit.host, static_cast<const uint8_t*>(images.GetImageData(0)),
                                images.GetImageSize(0)) == ModuleResult::ProgramOk;
    });
}
BENCHMARK(BM_MainImage)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// range(0): 0 for the SB60, 2 for the SB70; the board's programming time set to 100 ms.
void BM_DspImages(benchmark::State& state)
{
    const int board = static_cast<int>(state.range(0));
    Unit unit({"--line-rate", "--dsp-board", board == 0 ? "SB60" : "SB70", "--dsp-program-ms", "100"});
    CUpgradeDataDSP images;
    if (!unit.Open() || !images.SelectBoard(board))
    {
        state.SkipWithError("no simulator");
        return;
    }
    const DspImageRecord& record = DSP_IMAGES[board];
    const double wire = UPGRADE_EXCHANGE_BYTES + DSP_LOADER_PROGRAM_SIZE + 4.0 * (record.masterWords + record.slaveWords);
    // and the board's programming time, set to 100 ms
    TimeTransfer(state, wire, LOADER_WAIT_S + 0.1, [&] { return (unit.result = LoadDspFirmware(unit.port, unit.host, images)) == ModuleResult::ProgramOk; });
}
BENCHMARK(BM_DspImages)->Arg(0)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_Gx40(benchmark::State& state)
{
    Unit unit({"--line-rate", "--video-board", "H400"});
    if (!unit.Open())
    {
        state.SkipWithError("no simulator");
        return;
    }
    const double wire = UPGRADE_EXCHANGE_BYTES + GX40_LOADER_PROGRAM_SIZE + GX40_IMAGE_SIZE;
    TimeTransfer(state, wire, LOADER_WAIT_S, [&] { return (unit.result = LoadGx40Firmware(unit.port, unit.host, GX40_IMAGE, GX40_IMAGE_SIZE)) == ModuleResult::ProgramOk; });
}
BENCHMARK(BM_Gx40)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// range(0) sectors differ from what the board holds (0: the image is already there; 112: all).
// The board is first given the base image at full speed, kept in a state file, and the timed
// load runs against a second simulator at line rate that starts from that state.
void BM_Gx40b(benchmark::State& state)
{
    const size_t changed = static_cast<size_t>(state.range(0));
    TempDir dir;
    const std::string stateFile = dir / "state";
    {
        Unit prepare({"--video-board", "H450", "--state", stateFile});
        if (!prepare.Open() ||
            (prepare.result = LoadGx40bFirmware(prepare.port, prepare.host, GX40B_IMAGE, GX40B_IMAGE_SIZE)) != ModuleResult::ProgramOk)
        {
            state.SkipWithError("the base image could not be loaded");
            return;
        }
    }
    std::vector<uint8_t> image(GX40B_IMAGE, GX40B_IMAGE + GX40B_IMAGE_SIZE);
    // spread the changed sectors over the flash
    for (size_t i = 0; i < changed; ++i)
    {
        const size_t sector = changed >= GX40B_SECTORS ? i : (i * 37 + 5) % GX40B_SECTORS;
        image[sector * SECTOR_SIZE + 17] ^= 0xFF;
    }
    Unit unit({"--line-rate", "--video-board", "H450", "--state", stateFile});
    if (!unit.Open())
    {
        state.SkipWithError("no simulator");
        return;
    }
    // the loader program, the board's two readings of 112 CRC-32s, the sector map (one byte a
    // sector) and its "OK", and the changed sectors
    const double wire = UPGRADE_EXCHANGE_BYTES + GX40B_LOADER_PROGRAM_SIZE + 2.0 * GX40B_SECTORS * 4 +
                        GX40B_SECTORS + 2 + changed * SECTOR_SIZE;
    TimeTransfer(state, wire, LOADER_WAIT_S,
                 [&] { return (unit.result = LoadGx40bFirmware(unit.port, unit.host, image.data(), image.size())) == ModuleResult::ProgramOk; });
}
BENCHMARK(BM_Gx40b)->Arg(0)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
// the whole flash at line rate: about 11 minutes; bench/line-rate.sh --full runs it
BENCHMARK(BM_Gx40b)->Name("BM_Gx40bFull")->Arg(112)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The settings round trip of a main load: the 22 group queries, the 615 replies and the second
// with no line that ends the retrieval, then 615 set commands (CR key=value CR), each echoed
// (key=value CR) before the next goes out.
void BM_SettingsRoundTrip(benchmark::State& state)
{
    Unit unit({"--line-rate"});
    if (!unit.Open())
    {
        state.SkipWithError("no simulator");
        return;
    }
    CUnitSettings settings;
    // the bytes: measured from a retrieval at full speed is not possible here, so from the values
    CUnitSettings probe;
    {
        Unit fast({});
        if (!fast.Open())
        {
            state.SkipWithError("no simulator");
            return;
        }
        probe.Retrieve(fast.port, fast.host, "v1.38", false);
    }
    double replies = 0;
    double sets = 0;
    for (const auto& entry : probe.GetValues())
    {
        const double line = entry.first.size() + 1 + entry.second.size();
        replies += line + 1;
        sets += (line + 2) + (line + 1);
    }
    // the 22 group queries: "Main?" ... "Terminal?", about 9 bytes each with their CR
    const double queries = 22 * 9;
    const double wire = queries + replies + sets;
    // the retrieval ends on the line that completes the 615 settings: nothing is prescribed (the
    // second after the restore belongs to the main loader around it, not to the round trip timed
    // here)
    const double prescribed = 0.0;
    TimeTransfer(state, wire, prescribed, [&] {
        settings.Retrieve(unit.port, unit.host, "v1.38", false);
        settings.Restore(unit.port, unit.host, false);
        return true;
    });
    // A group answer cut short makes the figure meaningless. An echo later than the loader's
    // 50 ms wait (a machine so loaded that one side waited that long for a core) still counts
    // when it comes, but is shown: each costs the whole wait, and the run should be repeated on a
    // quieter machine.
    if (settings.GetReportedCount() < 615)
    {
        state.SkipWithError(("the retrieval was incomplete: " + std::to_string(settings.GetReportedCount())
                             + " settings reported")
                                .c_str());
        return;
    }
    state.counters["reported"] = static_cast<double>(settings.GetReportedCount());
    state.counters["late_echoes"] = static_cast<double>(settings.GetLateEchoCount());
    state.counters["missing_echoes"] = static_cast<double>(settings.GetValues().size() - settings.GetEchoedCount());
    // what each of the 615 stop-and-wait exchanges cost beyond its bytes, in milliseconds
    state.counters["excess_ms_per_set"] =
        1000.0 * (state.counters["measured_s"] - state.counters["ideal_s"]) / settings.GetValues().size();
}
BENCHMARK(BM_SettingsRoundTrip)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The settings retrieval alone at line rate: the 22 group queries and the 615 answer lines, and
// nothing after the last of them.
void BM_SettingsRetrieval(benchmark::State& state)
{
    Unit unit({"--line-rate"});
    if (!unit.Open())
    {
        state.SkipWithError("no simulator");
        return;
    }
    CUnitSettings settings;
    double replies = 0;
    for (const auto& entry : settings.GetValues())
        replies += entry.first.size() + 1 + entry.second.size() + 1;
    const double queries = 22 * 9;
    TimeTransfer(state, queries + replies, 0.0, [&] {
        settings.Retrieve(unit.port, unit.host, "v1.38", false);
        return settings.LastRead().Complete();
    });
}
BENCHMARK(BM_SettingsRetrieval)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

// A main load with the settings kept across it, as a user runs it (settings read and written to
// a snapshot, the main image, the settings written back), through a USB serial adapter whose
// latency timer is range(0) ms: every reply shorter than a USB packet waits for the timer, which
// the 615 echoes of the restore pay one by one. 0 is a cable straight to the PC's own UART, 1 an
// FTDI adapter in the low-latency mode the loader asks for on Linux, 16 its default.
void BM_MainLoadSettingsKept(benchmark::State& state)
{
    const int latencyMs = static_cast<int>(state.range(0));
    Unit unit({"--line-rate", "--usb-latency", std::to_string(latencyMs)});
    if (!unit.Open())
    {
        state.SkipWithError("no simulator");
        return;
    }
    TempDir snapshots;
    MainLoadOptions options;
    options.snapshotDirectory = wxString::FromUTF8(snapshots.Path().c_str());
    CUpgradeSetup setup;
    setup.m_plan.m_mcuData.SelectImage("K330_GX40B_DAB");
    setup.m_plan.m_mcuData.SetConfigWord(0x01000100);
    setup.m_session.m_detected.m_mainVersion = "v1.38";
    double seconds = 0;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        RunMainLoad(unit.port, unit.host, setup, options);
        seconds = SecondsSince(start);
        state.SetIterationTime(seconds);
    }
    if (setup.m_outcome.m_results[MODULE_MAIN] != ModuleResult::ProgramOk || !setup.m_outcome.m_settingsOk)
    {
        state.SkipWithError("the load or the settings failed");
        return;
    }
    state.counters["usb_latency_ms"] = latencyMs;
    state.counters["measured_s"] = seconds;
    state.counters["late_echoes"] = static_cast<double>(setup.m_outcome.m_settings.GetLateEchoCount());
    state.counters["missing_echoes"] =
        static_cast<double>(setup.m_outcome.m_settings.GetValues().size() - setup.m_outcome.m_settings.GetEchoedCount());
}
BENCHMARK(BM_MainLoadSettingsKept)->Arg(0)->Arg(1)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The loader's CPU per megabyte with the simulator at full speed: all 112 GX40B sectors, which
// the board takes as fast as the pty carries them.
void BM_CpuPerMegabyteFullSpeed(benchmark::State& state)
{
    Unit unit({"--video-board", "H450"});
    if (!unit.Open())
    {
        state.SkipWithError("no simulator");
        return;
    }
    std::vector<uint8_t> image(GX40B_IMAGE, GX40B_IMAGE + GX40B_IMAGE_SIZE);
    for (uint8_t& b : image)
        b = static_cast<uint8_t>(~b);
    double cpu = 0;
    double seconds = 0;
    for (auto _ : state)
    {
        const double cpuBefore = CpuSeconds();
        const Clock::time_point start = Clock::now();
        if ((unit.result = LoadGx40bFirmware(unit.port, unit.host, image.data(), image.size())) != ModuleResult::ProgramOk)
            state.SkipWithError("load failed");
        cpu = CpuSeconds() - cpuBefore;
        seconds = SecondsSince(start);
        state.SetIterationTime(seconds);
    }
    const double megabytes = GX40B_IMAGE_SIZE / 1048576.0;
    state.counters["cpu_ms_per_MB"] = 1000.0 * cpu / megabytes;
    // the same CPU spread over the time the bytes need at line rate
    state.counters["cpu_pct_at_line_rate"] = 100.0 * cpu / (GX40B_IMAGE_SIZE / NOMINAL_LINE_BPS);
    state.counters["wall_s"] = seconds;
}
BENCHMARK(BM_CpuPerMegabyteFullSpeed)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
} // namespace
