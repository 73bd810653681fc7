// The firmware that the loader carries: main MCU images, video board images, DSP
// images, the unit's loader programs and the boot program commands. The bytes are
// embedded read-only by the build (firmware_data.S); the tables refer to them.
#pragma once

#include <cstddef>
#include <cstdint>

enum
{
    MCU_IMAGE_COUNT = 10,
    DSP_IMAGE_COUNT = 4
};

const uint32_t MCU_IMAGE_SIZE = 0x30000;
const uint32_t GX40_IMAGE_SIZE = 0x80000;
const uint32_t GX40B_IMAGE_SIZE = 0x700000;

struct McuImageRecord
{
    const wchar_t* name;    // the build string that the image serves
    const uint8_t* data;
    uint32_t size;
    const wchar_t* version; // stored right behind the image
};

struct DspImageRecord
{
    const uint32_t* master;
    const uint32_t* slave;  // nullptr on boards without a slave DSP
    uint32_t masterWords;
    uint32_t slaveWords;
    double weights[3];      // gauge shares: each image, then the flash programming time
    uint32_t programTime;   // milliseconds
    const wchar_t* version; // stored right behind the entry's last image
    // What the board's flash keeps for each DSP's program, in words; 0: the board has no slave DSP.
    // The unit does not report it: the figures are the power of two above the carried images.
    uint32_t masterCapacity;
    uint32_t slaveCapacity;
};

// The most words any board keeps for one DSP's program: a file with more is no DSP image.
const uint32_t DSP_LARGEST_CAPACITY = 0x40000;

extern const McuImageRecord MCU_IMAGES[MCU_IMAGE_COUNT];
extern const DspImageRecord DSP_IMAGES[DSP_IMAGE_COUNT];

const size_t MAIN_LOADER_PROGRAM_SIZE = 2683;
const size_t DSP_LOADER_PROGRAM_SIZE = 2261;
const size_t GX40_LOADER_PROGRAM_SIZE = 2297;
const size_t GX40B_LOADER_PROGRAM_SIZE = 2443;
const size_t ID_CHECK_COMMAND_SIZE = 12;
const size_t BOOT_DOWNLOAD_COMMAND_SIZE = 169;

extern "C" {
extern const uint8_t GX40_IMAGE[];
extern const wchar_t GX40_VERSION[];
extern const uint8_t GX40B_IMAGE[];
extern const wchar_t GX40B_VERSION[];

// Loader programs: two bytes for the unit, the 16-bit length of the rest (MSB first), the code.
extern const uint8_t MAIN_LOADER_PROGRAM[];
extern const uint8_t DSP_LOADER_PROGRAM[];
extern const uint8_t GX40_LOADER_PROGRAM[];
extern const uint8_t GX40B_LOADER_PROGRAM[];

// Renesas boot program: F5h, ID address 0FFFDFh LSB first, 07h, the seven ID code bytes.
extern const uint8_t ID_CHECK_COMMAND[];
// Renesas boot program: FAh, 165 LSB first, the low byte of the program's sum, the
// 165-byte first-stage program that then takes MAIN_LOADER_PROGRAM.
extern const uint8_t BOOT_DOWNLOAD_COMMAND[];
}
