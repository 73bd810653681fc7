// One attempt to load a video board's firmware: the GX40 board of the H400 module (the whole
// image, one CRC-32) and the GX40B board of the H420 and H450 modules (only the 64 KiB sectors
// whose CRC-32 differs, every sector verified afterwards).
#pragma once

#include "loaders/LoadHost.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>

class CComPort;

// Both set result to "Program OK", "Error", "Program Error" or "Checksum Error" and log each
// phase; the bar has one segment, moved by the share of bytes sent.

// image: the GX40 flash image (512 KiB).
bool LoadGx40Firmware(CComPort& port, CLoadHost& host, const uint8_t* image, size_t length, wxString& result);

// image: the GX40B image from device address 0x100000 on (7 MiB, 112 sectors).
bool LoadGx40bFirmware(CComPort& port, CLoadHost& host, const uint8_t* image, size_t length, wxString& result);
