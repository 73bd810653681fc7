// The main firmware load through the unit simulator's pseudo-terminal at full speed (no
// line-rate limit, no programming time per block; and once at the line's rate): the normal path from "Main.Upgrade=Boot" to
// the checksum, the boot ROM path from the version command to the checksum, and the settings
// retrieval and restore around a load.
#include "SimHarness.h"
#include "TestLoadHost.h"

#include "loaders/BootMode.h"
#include "loaders/MainLoad.h"
#include "serial/ComPort.h"
#include "settings/UnitSettings.h"
#include "run/UpgradeSetup.h"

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
    CUpgradeSetup setup;

    explicit Unit(std::vector<std::string> args)
        : sim([&] {
              // the unit's flash work instant: the figures are the loader's and the line's
              args.insert(args.end(), {"--firmware", std::string(K3XX_BINARY_DIR) + "/firmware", "--work-scale", "0"});
              return args;
          }())
    {
        host.m_realPauses = true; // the waits the protocol prescribes count in the figures
        setup.m_plan.m_mcuData.SelectImage("K330_GX40B_DAB");
        setup.m_plan.m_mcuData.SetConfigWord(0x01000100);
    }
    bool Open(int rate) { return port.Open(wxString::FromUTF8(sim.PortPath().c_str()), rate); }
    const uint8_t* Image() { return static_cast<const uint8_t*>(setup.m_plan.m_mcuData.GetImageData(0)); }
    size_t ImageSize() const { return setup.m_plan.m_mcuData.GetImageSize(0); }
};

// range(0): 1 to deliver the bytes no faster than 115200 bit/s, as a real line does.
void BM_MainLoadNormalPath(benchmark::State& state)
{
    Unit unit(state.range(0) ? std::vector<std::string>{"--line-rate"} : std::vector<std::string>{});
    if (!unit.Open(115200))
    {
        state.SkipWithError("no simulator");
        return;
    }
    for (auto _ : state)
    {
        if (LoadMainFirmware(unit.port, unit.host, unit.Image(), unit.ImageSize()) != ModuleResult::ProgramOk)
        {
            state.SkipWithError("load failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 0x30000);
}
BENCHMARK(BM_MainLoadNormalPath)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_MainLoadNormalPath)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_MainLoadBootRomPath(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        Unit unit({"--start-recovery"});
        // detection's probe adjusts the boot ROM's bit rate before the load
        if (!unit.Open(9600) || !SyncBootMode(unit.port, unit.host))
        {
            state.SkipWithError("no simulator");
            return;
        }
        state.ResumeTiming();
        if (LoadViaBootMode(unit.port, unit.host, unit.Image(), unit.ImageSize()) != ModuleResult::ProgramOk)
        {
            state.SkipWithError("load failed");
            return;
        }
    }
}
BENCHMARK(BM_MainLoadBootRomPath)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The boot ROM's bit-rate adjustment and status, as detection's probe and the recovery attempt
// after a power cycle make it: sixteen 00h 20 ms apart, B0h and 100 ms, then the status command,
// whose two-byte answer ends the read (about 0.47 s in all; the read waited out its full second
// before, about 1.42 s).
void BM_BootRomSync(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        Unit unit({"--start-recovery"});
        if (!unit.Open(9600))
        {
            state.SkipWithError("no simulator");
            return;
        }
        unit.host.m_realPauses = true;
        state.ResumeTiming();
        if (!SyncBootMode(unit.port, unit.host))
        {
            state.SkipWithError("no boot ROM answered");
            return;
        }
    }
}
BENCHMARK(BM_BootRomSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_SettingsRetrieveAndRestore(benchmark::State& state)
{
    Unit unit({});
    if (!unit.Open(115200))
    {
        state.SkipWithError("no simulator");
        return;
    }
    for (auto _ : state)
    {
        unit.setup.m_outcome.m_settings.Retrieve(unit.port, unit.host, "v1.38", false);
        unit.setup.m_outcome.m_settings.Restore(unit.port, unit.host, false);
    }
}
BENCHMARK(BM_SettingsRetrieveAndRestore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
} // namespace
