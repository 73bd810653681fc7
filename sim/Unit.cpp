#include "Unit.h"

#include <algorithm>

namespace {

const char* kManifestKind[kModuleCount] = {"mcu", "dsp-master", "gx40", "gx40b"};

// The unit's own work times, in milliseconds.
// Main MCU flash: the three 64 KiB blocks of program memory erased before the first block is
// written (about 200 ms each), then about 12 ms to program 1024 bytes (512 words of 25 us).
constexpr double kMainEraseMs = 600;
constexpr double kMainBlockMs = 12;
// Video boards' NOR flash: a 64 KiB sector erased when its first block arrives, then about
// 1 ms to program 128 bytes.
constexpr double kSectorEraseMs = 400;
constexpr double kVideoBlockMs = 1;
// The GX40B board reads a 64 KiB sector and works out its CRC-32.
constexpr double kSectorCrcMs = 20;
// The DSP boards program their flash before they report the checksums.
constexpr double kSb60ProgramMs = 11000;
constexpr double kSb70ProgramMs = 4000;

} // namespace

Unit::Unit(const Options& options, const Manifest& manifest, FlashModel& flash)
    : m_options(options), m_manifest(manifest), m_flash(flash)
{
    for (const std::string& key : options.loseLines)
        ++m_linesToLose[key];
}

std::string Unit::Model() const
{
    return m_earlierFamily ? "K210" : m_options.model;
}

std::string Unit::Version(Module module) const
{
    if (module == MODULE_MAIN_FLASH && m_options.faults.oldMainVersion)
        return "v1.36";
    if (!m_flash.versionBeforeLoad[module].empty())
        return m_flash.versionBeforeLoad[module];
    switch (module) {
    case MODULE_MAIN_FLASH:
        if (auto e = m_manifest.Match("mcu", m_flash.main))
            return e->version;
        break;
    case MODULE_DSP_FLASH:
        // A board with a slave DSP runs the version only when both images belong to it. The
        // unit's own board is tried first, in case two boards share an image.
        for (const std::string& key : {m_options.dspBoard, std::string("SB60"), std::string("SB60q"),
                                       std::string("SB70"), std::string("SB70q")}) {
            auto master = m_manifest.Find("dsp-master", key);
            auto slave = m_manifest.Find("dsp-slave", key);
            if (master && master->content == m_flash.dspMaster &&
                (!slave || slave->content == m_flash.dspSlave))
                return master->version;
        }
        break;
    default:
        if (auto e = m_manifest.Match(kManifestKind[module],
                                      module == MODULE_GX40_FLASH ? m_flash.gx40 : m_flash.gx40b))
            return e->version;
        break;
    }
    return m_options.otherVersion;
}

std::string Unit::VideoVersion() const
{
    if (m_options.videoBoard == "H400")
        return Version(MODULE_GX40_FLASH);
    if (m_options.videoBoard == "none")
        return "";
    return Version(MODULE_GX40B_FLASH);
}

std::string Unit::Build() const
{
    if (auto e = m_manifest.Match("mcu", m_flash.main))
        return e->key;
    return m_flash.build;
}

bool Unit::HasVideoBoard(Module loader) const
{
    if (loader == MODULE_GX40_FLASH)
        return m_options.videoBoard == "H400";
    return m_options.videoBoard == "H420" || m_options.videoBoard == "H450";
}

namespace {

std::chrono::nanoseconds WorkTime(int givenMs, double ownMs, double scale)
{
    const double ms = givenMs >= 0 ? givenMs : ownMs * scale;
    return std::chrono::nanoseconds(static_cast<long long>(ms * 1e6));
}

} // namespace

std::chrono::nanoseconds Unit::MainEraseTime() const
{
    return WorkTime(-1, kMainEraseMs, m_options.workScale);
}

std::chrono::nanoseconds Unit::MainBlockTime() const
{
    return WorkTime(m_options.mainBlockMs, kMainBlockMs, m_options.workScale);
}

std::chrono::nanoseconds Unit::VideoBlockTime() const
{
    return WorkTime(m_options.videoBlockMs, kVideoBlockMs, m_options.workScale);
}

std::chrono::nanoseconds Unit::SectorEraseTime() const
{
    return WorkTime(-1, kSectorEraseMs, m_options.workScale);
}

std::chrono::nanoseconds Unit::SectorCrcTime() const
{
    return WorkTime(-1, kSectorCrcMs, m_options.workScale);
}

std::chrono::nanoseconds Unit::DspProgramTime() const
{
    const double own = m_options.dspBoard.rfind("SB60", 0) == 0 ? kSb60ProgramMs : kSb70ProgramMs;
    return WorkTime(m_options.dspProgramMs, own, m_options.workScale);
}

void Unit::PowerUp(Link& link, bool cycled)
{
    m_acksSincePowerUp = 0;
    if (cycled && m_options.faults.k210AfterCycle)
        m_earlierFamily = true;
    link.SetSilent(m_options.faults.silentAfter == 0);
}

void Unit::BeginLoad()
{
    ++m_loads;
    m_blockInLoad = 0;
}

bool Unit::LoadFaultsActive() const
{
    return m_options.faults.loads < 0 || m_loads <= m_options.faults.loads;
}

int Unit::BeginMainImage()
{
    return ++m_mainImages == 1 ? m_options.unplugAfterMainBlock : 0;
}

void Unit::Written(Module module)
{
    const char* const kind = module == MODULE_MAIN_FLASH ? "main" : module == MODULE_DSP_FLASH ? "dsp" : "video";
    const std::vector<std::string>& keeps = m_options.faults.keepsOldVersion;
    // A unit that keeps starting its old firmware goes on reporting the old version.
    if (std::find(keeps.begin(), keeps.end(), kind) != keeps.end())
        return;
    m_flash.versionBeforeLoad[module].clear();
}

void Unit::Loaded(Module module)
{
    Written(module);
    if (module == MODULE_MAIN_FLASH)
        m_earlierFamily = false;
}

void Unit::Save(Link& link)
{
    if (m_options.stateFile.empty())
        return;
    if (!SaveState(m_options.stateFile, m_flash))
        link.Log().Note("cannot write the state file");
}

bool Unit::AcknowledgeBlock(Link& link)
{
    const int block = ++m_blockInLoad;
    bool ok = true;
    if (LoadFaultsActive() && block == m_options.faults.ackMiss) {
        link.Log().Note("fault: no acknowledgement of block " + std::to_string(block));
    } else if (LoadFaultsActive() && block == m_options.faults.ackNg) {
        link.Log().Note("fault: NG for block " + std::to_string(block));
        link.Write("NG");
        ok = false; // a loader that refused a block takes no more
    } else {
        ok = link.Write("OK");
    }
    if (++m_acksSincePowerUp == m_options.faults.silentAfter) {
        link.Log().Note("fault: the unit goes silent");
        link.SetSilent(true);
    }
    return ok;
}

bool Unit::SendChecksum(Link& link, const char* module, int index, uint32_t value)
{
    if (LoadFaultsActive())
        for (const auto& f : m_options.faults.checksums) {
            if (f.module != module || f.index != index)
                continue;
            if (f.missing) {
                link.Log().Note(std::string("fault: no checksum for ") + module);
                return false;
            }
            link.Log().Note(std::string("fault: wrong checksum for ") + module);
            value ^= 0x00FF0000u;
        }
    return link.SendWord32(value);
}

bool Unit::LoseLine(const std::string& key)
{
    const auto it = m_linesToLose.find(key);
    if (it == m_linesToLose.end())
        return false;
    if (--it->second == 0)
        m_linesToLose.erase(it);
    return true;
}
