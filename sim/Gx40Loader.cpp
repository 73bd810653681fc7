// GX40 loader (H400 video module): 00h enters program mode ("OK"); the 512 KiB image comes in
// 128-byte blocks, each acknowledged "OK" once programmed (a 64 KiB sector is erased when its
// first block arrives); then the CRC-32 of the whole flash.
#include <algorithm>
#include <string>

#include "Crc32.h"
#include "Protocols.h"

namespace {

constexpr uint8_t kEnterProgramMode = 0x00;
constexpr size_t kBlockSize = 128;

} // namespace

bool RunGx40Loader(Link& link, Unit& unit)
{
    if (!unit.HasVideoBoard(MODULE_GX40_FLASH)) {
        link.Log().Note("GX40 loader: no GX40 board fitted, nothing answers");
        return false;
    }
    const int idle = unit.Opt().loaderIdleMs;
    std::vector<uint8_t>& flash = unit.Flash().gx40;
    uint8_t command = 0xFF;
    if (!link.Read(&command, 1, idle) || command != kEnterProgramMode)
        return false;
    if (unit.LoadFaultsActive() && unit.Fault().noProgramMode) {
        link.Log().Note("fault: program mode not confirmed");
        return false;
    }
    link.Write("OK");
    for (size_t offset = 0; offset < flash.size(); offset += kBlockSize) {
        uint8_t block[kBlockSize];
        if (!link.Read(block, kBlockSize, idle)) {
            link.Log().Note("GX40 loader: block " + std::to_string(offset / kBlockSize + 1) + " did not come");
            return false;
        }
        if (offset % kSectorSize == 0) {
            std::fill(flash.begin() + static_cast<long>(offset), flash.begin() + static_cast<long>(offset + kSectorSize), 0xFF);
            unit.Written(MODULE_GX40_FLASH);
            if (!link.Work(unit.SectorEraseTime()))
                return false;
        }
        std::copy(block, block + kBlockSize, flash.begin() + static_cast<long>(offset));
        if (!link.Work(unit.VideoBlockTime()))
            return false;
        if (!unit.AcknowledgeBlock(link))
            return false;
    }
    unit.Loaded(MODULE_GX40_FLASH);
    return unit.SendChecksum(link, "gx40", -1, Crc32(flash.data(), flash.size()));
}
