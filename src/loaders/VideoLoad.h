// One attempt to load a video board's firmware: the GX40 board of the H400 module (the whole
// image, one CRC-32) and the GX40B board of the H420 and H450 modules (only the 64 KiB sectors
// whose CRC-32 differs, every sector verified afterwards).
#pragma once

#include "loaders/LoadHost.h"
#include "loaders/ModuleResults.h"
#include "loaders/LoadHost.h"

#include <cstddef>
#include <cstdint>

class CComPort;

// Both log each phase and move the bar, which has one segment, by the share of bytes sent. Without
// a usable image they are Error at once: the unit is left alone.

// image: the GX40 flash image (512 KiB).
ModuleResult LoadGx40Firmware(CComPort& port, CLoadHost& host, const uint8_t* image, size_t length);

// image: the GX40B image from device address 0x100000 on (7 MiB, 112 sectors).
ModuleResult LoadGx40bFirmware(CComPort& port, CLoadHost& host, const uint8_t* image, size_t length);
