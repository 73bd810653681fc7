// DSP loader: an image mask, then per image "OK", a word count and the words (MSB first, not
// acknowledged); after the board has programmed its flash, one checksum per image: the sum of
// its words, 0xABCD1234 in place of 0.
#include <string>

#include "Protocols.h"

namespace {

constexpr uint8_t kMasterImage = 0x01;
constexpr uint8_t kSlaveImage = 0x02;
constexpr uint32_t kZeroSumChecksum = 0xABCD1234u;
constexpr uint32_t kMaxWords = 0x400000; // far beyond any DSP image; a count above is garbage

bool ReceiveImage(Link& link, Unit& unit, std::vector<uint8_t>& store, uint32_t& sum)
{
    const int idle = unit.Opt().loaderIdleMs;
    if (!unit.AcknowledgeBlock(link))
        return false;
    uint8_t countBytes[4];
    if (!link.Read(countBytes, 4, idle))
        return false;
    const uint32_t count = (uint32_t(countBytes[0]) << 24) | (uint32_t(countBytes[1]) << 16) |
                           (uint32_t(countBytes[2]) << 8) | countBytes[3];
    if (count > kMaxWords) {
        link.Log().Note("DSP loader: word count " + std::to_string(count) + " refused");
        return false;
    }
    std::vector<uint8_t> wire(size_t(count) * 4);
    if (!link.Read(wire.data(), wire.size(), idle)) {
        link.Log().Note("DSP loader: image cut short");
        return false;
    }
    unit.Written(MODULE_DSP_FLASH);
    // The flash holds each word least significant byte first, as the image files do.
    store.assign(wire.size(), 0);
    sum = 0;
    for (size_t i = 0; i < wire.size(); i += 4) {
        const uint32_t word = (uint32_t(wire[i]) << 24) | (uint32_t(wire[i + 1]) << 16) |
                              (uint32_t(wire[i + 2]) << 8) | wire[i + 3];
        sum += word;
        for (int b = 0; b < 4; ++b)
            store[i + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    link.Log().Note("DSP loader: image of " + std::to_string(count) + " words");
    return true;
}

} // namespace

bool RunDspLoader(Link& link, Unit& unit)
{
    FlashModel& flash = unit.Flash();
    uint8_t mask = 0;
    if (!link.Read(&mask, 1, unit.Opt().loaderIdleMs))
        return false;
    std::vector<uint32_t> sums;
    for (uint8_t image : {kMasterImage, kSlaveImage}) {
        if (!(mask & image))
            continue;
        uint32_t sum = 0;
        if (!ReceiveImage(link, unit, image == kMasterImage ? flash.dspMaster : flash.dspSlave, sum))
            return false;
        sums.push_back(sum == 0 ? kZeroSumChecksum : sum);
    }
    unit.Loaded(MODULE_DSP_FLASH);
    if (!link.Work(unit.DspProgramTime()))
        return false;
    for (size_t i = 0; i < sums.size(); ++i)
        if (!unit.SendChecksum(link, "dsp", static_cast<int>(i + 1), sums[i]))
            return false;
    return true;
}
