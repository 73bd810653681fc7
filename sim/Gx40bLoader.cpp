// GX40B loader (H420/H450 video modules): after 00h the board reports the CRC-32 of each of its
// 112 sectors of 64 KiB, takes a sector map (a byte a sector: 00h keep, 01h program, nothing
// else), confirms with "OK", receives the marked sectors in 128-byte blocks, each acknowledged
// "OK", and reports all 112 sector CRCs again.
#include <algorithm>
#include <cstdio>
#include <string>

#include "Crc32.h"
#include "Protocols.h"

namespace {

constexpr uint8_t kStart = 0x00;
constexpr uint8_t kKeep = 0x00;    // sector map: the sector stays as it is
constexpr uint8_t kProgram = 0x01; // sector map: the sector follows
constexpr size_t kBlockSize = 128;

uint32_t SectorCrc(const std::vector<uint8_t>& flash, size_t sector)
{
    return Crc32(flash.data() + sector * kSectorSize, kSectorSize);
}

} // namespace

bool RunGx40bLoader(Link& link, Unit& unit)
{
    if (!unit.HasVideoBoard(MODULE_GX40B_FLASH)) {
        link.Log().Note("GX40B loader: no GX40B board fitted, nothing answers");
        return false;
    }
    const int idle = unit.Opt().loaderIdleMs;
    std::vector<uint8_t>& flash = unit.Flash().gx40b;
    uint8_t command = 0xFF;
    if (!link.Read(&command, 1, idle) || command != kStart)
        return false;

    for (size_t s = 0; s < kSectorCount; ++s) {
        if (unit.LoadFaultsActive() && static_cast<int>(s) == unit.Fault().currentCrcs) {
            link.Log().Note("fault: current sector CRCs stop after " + std::to_string(s));
            return false;
        }
        if (!link.Work(unit.SectorCrcTime()) || !link.SendWord32(SectorCrc(flash, s)))
            return false;
    }

    uint8_t map[kSectorCount];
    if (!link.Read(map, kSectorCount, idle)) {
        link.Log().Note("GX40B loader: no sector map");
        return false;
    }
    // The board takes 00h (keep) or 01h (program) for each sector and nothing else: any other
    // byte, and it does not enter program mode, the same as when it heard no map at all.
    for (size_t s = 0; s < kSectorCount; ++s)
        if (map[s] != kKeep && map[s] != kProgram) {
            char text[96];
            std::snprintf(text, sizeof text, "GX40B loader: sector map refused: sector %zu is %02Xh, not 00h or 01h", s,
                          map[s]);
            link.Log().Note(text);
            return false;
        }
    if (unit.LoadFaultsActive() && unit.Fault().noProgramMode) {
        link.Log().Note("fault: program mode not confirmed");
        return false;
    }
    link.Write("OK");

    size_t marked = 0;
    for (size_t s = 0; s < kSectorCount; ++s) {
        if (map[s] == kKeep)
            continue;
        ++marked;
        uint8_t* sector = flash.data() + s * kSectorSize;
        for (size_t offset = 0; offset < kSectorSize; offset += kBlockSize) {
            uint8_t block[kBlockSize];
            if (!link.Read(block, kBlockSize, idle)) {
                link.Log().Note("GX40B loader: sector " + std::to_string(s) + " cut short");
                return false;
            }
            if (offset == 0) {
                std::fill(sector, sector + kSectorSize, 0xFF); // sector erase
                unit.Written(MODULE_GX40B_FLASH);
                if (!link.Work(unit.SectorEraseTime()))
                    return false;
            }
            std::copy(block, block + kBlockSize, sector + offset);
            if (!link.Work(unit.VideoBlockTime()))
                return false;
            if (!unit.AcknowledgeBlock(link))
                return false;
        }
    }
    link.Log().Note("GX40B loader: " + std::to_string(marked) + " sector(s) programmed");
    unit.Loaded(MODULE_GX40B_FLASH);

    for (size_t s = 0; s < kSectorCount; ++s)
        if (!link.Work(unit.SectorCrcTime()) ||
            !unit.SendChecksum(link, "gx40b", static_cast<int>(s), SectorCrc(flash, s)))
            return false;
    return true;
}
