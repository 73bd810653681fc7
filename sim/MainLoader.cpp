// Main MCU loader: the image comes in 1024-byte blocks from the top of memory down, each
// programmed and acknowledged "OK"; after the last the loader sends the CRC-32 of the memory.
#include <algorithm>
#include <string>

#include "Crc32.h"
#include "Protocols.h"
#include "Settings.h"

namespace {

constexpr size_t kBlockSize = 1024;
constexpr size_t kBlockCount = kMainSize / kBlockSize;

} // namespace

bool RunMainLoader(Link& link, Unit& unit)
{
    FlashModel& flash = unit.Flash();
    uint8_t block[kBlockSize];
    const size_t pullAfter = static_cast<size_t>(unit.BeginMainImage());
    for (size_t k = 0; k < kBlockCount; ++k) {
        if (!link.Read(block, kBlockSize, unit.Opt().loaderIdleMs)) {
            link.Log().Note("main loader: block " + std::to_string(k + 1) + " did not come");
            return false;
        }
        // The PC's adapter goes the moment the block has come (--unplug-after-main-block): the unit
        // works on, its answers lost; after the last block it programs the image and restarts.
        if (k + 1 == pullAfter)
            link.PullAdapterNow("as block " + std::to_string(k + 1) + " of the main image came");
        if (k == 0) {
            // The loader erases the whole program memory before it writes the first block.
            std::fill(flash.main.begin(), flash.main.end(), 0xFF);
            flash.mainComplete = false;
            unit.Written(MODULE_MAIN_FLASH);
            if (!link.Work(unit.MainEraseTime()))
                return false;
        }
        std::copy(block, block + kBlockSize, flash.main.begin() + (kMainSize - kBlockSize * (k + 1)));
        if (!link.Work(unit.MainBlockTime()))
            return false;
        if (!unit.AcknowledgeBlock(link))
            return false;
    }
    flash.mainComplete = true;
    // The new firmware starts from the factory settings; what the user had set is gone unless the
    // loader writes it back. A unit whose new firmware keeps them (--keep-settings-on-load) still
    // has them.
    if (!unit.Opt().keepSettingsOnLoad) {
        flash.settings = DefaultSettings();
        flash.settings["Tuner.AMStep"] = unit.Opt().tuner == "DAB" ? "9" : "10";
    }
    unit.Loaded(MODULE_MAIN_FLASH);
    link.Log().Note("main loader: image programmed");
    unit.SendChecksum(link, "main", -1, Crc32(flash.main.data(), flash.main.size()));
    return true;
}
