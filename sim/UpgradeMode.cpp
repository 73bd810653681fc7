// Upgrade mode: the firmware confirms "Main.Upgrade=OK", takes a loader program and starts it.
// The unit tells the loaders apart by their sizes; each announces itself with a line.
#include <string>

#include "Protocols.h"

namespace {

struct LoaderKind {
    size_t size;
    const char* announcement;
    Module module;
    const char* manifestKey;
};

const LoaderKind kLoaders[] = {
    {2683, "Main.Upgrade=MCU", MODULE_MAIN_FLASH, "MAIN"},
    {2261, "Main.Upgrade=DSP", MODULE_DSP_FLASH, "DSP"},
    {2297, "Main.Upgrade=GX40", MODULE_GX40_FLASH, "GX40"},
    {2443, "Main.Upgrade=GX40B", MODULE_GX40B_FLASH, "GX40B"},
};

// The unit runs whatever it is given; a program that differs from the build's own is worth a
// line in the transcript when a test wonders why a load went astray.
void CompareWithManifest(Link& link, Unit& unit, const LoaderKind& kind, const std::vector<uint8_t>& program)
{
    const ManifestEntry* carried = unit.Firmware().Find("loader", kind.manifestKey);
    if (carried && carried->content != program)
        link.Log().Note(std::string("loader program differs from the manifest's ") + kind.manifestKey);
}

constexpr size_t kHeaderSize = 4;

// A loader that gave up ignores the rest of what is in flight (blocks the loader had already
// sent) until the line goes quiet; only then does the firmware listen for commands again.
void DrainUntilIdle(Link& link, Unit& unit)
{
    uint8_t ignored = 0;
    while (link.ReadByte(ignored, unit.Opt().loaderIdleMs)) {
    }
    link.Log().Note("loader gave up; firmware resumes");
}

} // namespace

bool ReceiveLoaderProgram(Link& link, Unit& unit, std::vector<uint8_t>& program)
{
    const int idle = unit.Opt().loaderIdleMs;
    program.assign(kHeaderSize, 0);
    if (!link.Read(program.data(), kHeaderSize, idle)) {
        link.Log().Note("no loader program came");
        return false;
    }
    const size_t rest = (size_t(program[2]) << 8) | program[3];
    program.resize(kHeaderSize + rest);
    if (!link.Read(program.data() + kHeaderSize, rest, idle)) {
        link.Log().Note("loader program cut short");
        return false;
    }
    link.Log().Note("loader program of " + std::to_string(program.size()) + " bytes");
    return true;
}

Mode RunLoaderProgram(Link& link, Unit& unit, const std::vector<uint8_t>& program, bool mainOnly)
{
    const LoaderKind* kind = nullptr;
    for (const auto& k : kLoaders)
        if (k.size == program.size() && (!mainOnly || k.module == MODULE_MAIN_FLASH))
            kind = &k;
    if (!kind) {
        // Not a program this unit knows: it never starts, and the firmware (or boot ROM) resumes.
        link.Log().Note("unknown loader program, not started");
        return mainOnly ? Mode::Dead : Mode::Normal;
    }
    if (unit.Fault().noAnnounce && unit.LoadFaultsActive()) {
        link.Log().Note("fault: loader not announced");
        return kind->module == MODULE_MAIN_FLASH ? Mode::Dead : Mode::Normal;
    }
    CompareWithManifest(link, unit, *kind, program);
    if (!link.StartUp(kLoaderProgramStartMs, std::string("the loader program ") + kind->manifestKey))
        return Mode::Normal;
    // The loader programs are the loader's, the same for every unit: their announcement ends
    // with one CR whatever line end the firmware uses, and the binary protocol follows at once.
    link.Write(std::string(kind->announcement) + "\r");
    Mode next = Mode::Normal;
    switch (kind->module) {
    case MODULE_MAIN_FLASH:
        // The main loader runs from RAM in place of the firmware: if it fails, only a power
        // cycle brings the unit back (into the boot ROM when the flash is no longer whole).
        next = RunMainLoader(link, unit) ? Mode::Normal : Mode::Dead;
        break;
    case MODULE_DSP_FLASH:
        if (!RunDspLoader(link, unit))
            DrainUntilIdle(link, unit);
        break;
    case MODULE_GX40_FLASH:
        if (!RunGx40Loader(link, unit))
            DrainUntilIdle(link, unit);
        break;
    default:
        if (!RunGx40bLoader(link, unit))
            DrainUntilIdle(link, unit);
        break;
    }
    unit.Save(link);
    // A main load that ran to its end restarts the unit on its new firmware.
    if (kind->module == MODULE_MAIN_FLASH && next == Mode::Normal)
        StartFirmware(link, unit);
    return next;
}

Mode RunUpgradeMode(Link& link, Unit& unit)
{
    unit.BeginLoad();
    if (unit.Fault().noUpgradeConfirm && unit.LoadFaultsActive()) {
        link.Log().Note("fault: upgrade mode not confirmed");
        return Mode::Normal;
    }
    link.SendLine("Main.Upgrade=OK");
    if (!link.StartUp(kUpgradeModeStartMs, "upgrade mode"))
        return Mode::Normal;
    std::vector<uint8_t> program;
    if (!ReceiveLoaderProgram(link, unit, program))
        return Mode::Normal;
    return RunLoaderProgram(link, unit, program, false);
}
