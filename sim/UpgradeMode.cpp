// Upgrade mode: the firmware confirms "Main.Upgrade=OK", takes a loader program and starts it.
// The unit tells the loaders apart by their sizes; each announces itself with a line.
#include <string>

#include "Protocols.h"

namespace {

struct LoaderKind {
    size_t size;
    const char* announcement;
    Module module;
};

const LoaderKind kLoaders[] = {
    {2683, "Main.Upgrade=MCU", MODULE_MAIN_FLASH},
    {2261, "Main.Upgrade=DSP", MODULE_DSP_FLASH},
    {2297, "Main.Upgrade=GX40", MODULE_GX40_FLASH},
    {2443, "Main.Upgrade=GX40B", MODULE_GX40B_FLASH},
};

constexpr size_t kHeaderSize = 4;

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
    link.SendLine(kind->announcement);
    Mode next = Mode::Normal;
    switch (kind->module) {
    case MODULE_MAIN_FLASH:
        // The main loader runs from RAM in place of the firmware: if it fails, only a power
        // cycle brings the unit back (into the boot ROM when the flash is no longer whole).
        next = RunMainLoader(link, unit) ? Mode::Normal : Mode::Dead;
        break;
    case MODULE_DSP_FLASH:
        RunDspLoader(link, unit);
        break;
    case MODULE_GX40_FLASH:
        RunGx40Loader(link, unit);
        break;
    default:
        RunGx40bLoader(link, unit);
        break;
    }
    unit.Save(link);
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
    std::vector<uint8_t> program;
    if (!ReceiveLoaderProgram(link, unit, program))
        return Mode::Normal;
    return RunLoaderProgram(link, unit, program, false);
}
