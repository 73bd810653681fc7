// What the unit's flash memories hold, per module, and the state file that keeps them.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Settings.h"

constexpr size_t kMainSize = 0x30000;          // main MCU memory 0xD0000 to 0xFFFFF
constexpr uint32_t kMainBase = 0xD0000;
constexpr size_t kMainConfigOffset = 0x2FFD8;  // configuration word, most significant byte first
constexpr size_t kMainResetVector = 0x2FFFC;   // three bytes; all FFh means blank flash
constexpr std::array<uint32_t, 7> kIdAddresses = {0xFFFDF, 0xFFFE3, 0xFFFEB, 0xFFFEF,
                                                  0xFFFF3, 0xFFFF7, 0xFFFFB};
constexpr size_t kGx40Size = 0x80000;
constexpr size_t kSectorSize = 0x10000;
constexpr size_t kSectorCount = 112;
constexpr size_t kGx40bSize = kSectorSize * kSectorCount;

enum Module { MODULE_MAIN_FLASH, MODULE_DSP_FLASH, MODULE_GX40_FLASH, MODULE_GX40B_FLASH, kModuleCount };

struct FlashModel {
    std::vector<uint8_t> main = std::vector<uint8_t>(kMainSize, 0xFF);
    bool mainComplete = true;  // false while a main load has erased it and not finished
    std::vector<uint8_t> dspMaster;  // 32-bit words, each stored little-endian
    std::vector<uint8_t> dspSlave;
    std::vector<uint8_t> gx40 = std::vector<uint8_t>(kGx40Size, 0xFF);
    std::vector<uint8_t> gx40b = std::vector<uint8_t>(kGx40bSize, 0xFF);
    // Reported until the module is loaded; empty: the version of what the flash holds.
    std::array<std::string, kModuleCount> versionBeforeLoad;
    std::string build;  // Main.Build while the main flash matches no known image
    SettingStore settings;

    uint32_t ConfigWord() const;
    void SetConfigWord(uint32_t word);
};

// State file: a line "K3XX-SIM-STATE 1", then sections, each a line "<name> <size>" followed by
// size raw bytes: meta (text lines key=value), settings (the unit's lines, key=value or bare, each
// ended by LF; values are raw bytes, which never hold CR or LF), main, dsp-master, dsp-slave, gx40,
// gx40b.
bool SaveState(const std::string& path, const FlashModel& flash);
bool LoadState(const std::string& path, FlashModel& flash);
