// The DSP and video board loads through the unit simulator's pseudo-terminal at full speed
// (no line-rate limit, no programming delays but the DSP board's 100 ms): how long one load
// takes from "Main.Upgrade=Boot" to the last checksum, the loader's share of a real load.
#include "SimHarness.h"
#include "TestLoadHost.h"

#include "firmware/FirmwareData.h"
#include "firmware/UpgradeDataDSP.h"
#include "loaders/DspLoad.h"
#include "loaders/VideoLoad.h"
#include "serial/ComPort.h"

#include <benchmark/benchmark.h>

#include <wx/log.h>
#include <wx/utils.h>

namespace
{
struct Unit
{
    wxLogNull quiet;
    simtest::Sim sim;
    CComPort port;
    TestLoadHost host;
    ModuleResult result = ModuleResult::None;

    Unit(const char* videoBoard, const char* dspBoard)
        : sim({"--firmware", std::string(K3XX_BINARY_DIR) + "/firmware", "--video-board", videoBoard, "--dsp-board",
               dspBoard, "--dsp-program-ms", "100", "--work-scale", "0"})
    {
        host.m_realPauses = true; // the waits the protocol prescribes count in the figures
    }
    bool Open() { return port.Open(wxString::FromUTF8(sim.PortPath().c_str()), 115200); }
};

// range(0): 0 for the SB60 (one image of 242,209 words), 2 for the SB70 (193,561 and 98,107).
void BM_DspLoad(benchmark::State& state)
{
    const int board = static_cast<int>(state.range(0));
    Unit unit("H450", board == 0 ? "SB60" : "SB70");
    CUpgradeDataDSP images;
    if (!unit.Open() || !images.SelectBoard(board))
    {
        state.SkipWithError("no simulator");
        return;
    }
    for (auto _ : state)
        if ((unit.result = LoadDspFirmware(unit.port, unit.host, images)) != ModuleResult::ProgramOk)
            state.SkipWithError("load failed");
    const DspImageRecord& record = DSP_IMAGES[board];
    state.SetBytesProcessed(state.iterations() * int64_t(record.masterWords + record.slaveWords) * 4);
}
BENCHMARK(BM_DspLoad)->Arg(0)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Gx40Load(benchmark::State& state)
{
    Unit unit("H400", "SB70");
    if (!unit.Open())
    {
        state.SkipWithError("no simulator");
        return;
    }
    for (auto _ : state)
        if ((unit.result = LoadGx40Firmware(unit.port, unit.host, GX40_IMAGE, GX40_IMAGE_SIZE)) != ModuleResult::ProgramOk)
            state.SkipWithError("load failed");
    state.SetBytesProcessed(state.iterations() * int64_t(GX40_IMAGE_SIZE));
}
BENCHMARK(BM_Gx40Load)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every one of the 112 sectors differs from what the board holds: two images that differ in
// every sector, loaded in turn.
void BM_Gx40bLoadAllSectors(benchmark::State& state)
{
    Unit unit("H450", "SB70");
    if (!unit.Open())
    {
        state.SkipWithError("no simulator");
        return;
    }
    simtest::Bytes images[2] = {simtest::Firmware::Pattern(GX40B_IMAGE_SIZE, 7), {}};
    images[1] = images[0];
    for (uint8_t& b : images[1])
        b = static_cast<uint8_t>(~b);
    size_t next = 0;
    for (auto _ : state)
    {
        const simtest::Bytes& image = images[next++ % 2];
        if ((unit.result = LoadGx40bFirmware(unit.port, unit.host, image.data(), image.size())) != ModuleResult::ProgramOk)
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(GX40B_IMAGE_SIZE));
}
BENCHMARK(BM_Gx40bLoadAllSectors)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The board already holds the image: the two readings of 112 sector checksums and nothing sent.
void BM_Gx40bLoadNoSector(benchmark::State& state)
{
    Unit unit("H450", "SB70");
    if (!unit.Open() || (unit.result = LoadGx40bFirmware(unit.port, unit.host, GX40B_IMAGE, GX40B_IMAGE_SIZE)) != ModuleResult::ProgramOk)
    {
        state.SkipWithError("no simulator");
        return;
    }
    for (auto _ : state)
        if ((unit.result = LoadGx40bFirmware(unit.port, unit.host, GX40B_IMAGE, GX40B_IMAGE_SIZE)) != ModuleResult::ProgramOk)
            state.SkipWithError("load failed");
}
BENCHMARK(BM_Gx40bLoadNoSector)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
