// The main loader program's side of a main load, whichever way it was started (through the
// running firmware or through the boot ROM): its announcement, then the image in acknowledged
// blocks and the unit's CRC-32.
#pragma once

#include "loaders/ModuleResults.h"
#include "loaders/LoadHost.h"

#include <cstddef>
#include <cstdint>

class CComPort;

// The line the main loader program sends once it runs.
const char* const MAIN_LOADER_ANNOUNCEMENT = "^Main\\.Upgrade=MCU$";

// The chosen, stamped main image (length bytes; null when none was chosen) in 1024-byte blocks
// from the top of memory down, at most 8 of them unacknowledged, then the unit's CRC-32. Program
// OK, Program Error (a block not taken) or Checksum Error (also for an image that was never
// there: no block goes out and no checksum comes).
ModuleResult ProgramImage(CComPort& port, CLoadHost& host, const uint8_t* image, size_t length);
