// The Renesas boot ROM of a main microcontroller in recovery mode, as detection and the main
// loader's boot-mode path meet it (BootMode.cpp).
#pragma once

#include "loaders/LoadHost.h"
#include "loaders/ModuleResults.h"
#include "loaders/LoadHost.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CComPort;

// The bit rate at which the boot ROM listens after reset.
const int BOOT_ROM_BIT_RATE = 9600;

// A boot ROM that did not take a train of 00h bytes (it came out of reset while the train went
// out, or a byte reached it late or mangled) echoes nothing and waits for the next train; a port
// that gave no answer gets the train up to this many times in all.
const int BOOT_ROM_SYNC_TRAINS = 3;

// What the sync found on each port, in the order of the ports given.
struct BootRomSync
{
    std::vector<bool> ready;
    bool cancelled = false;
};

// The boot ROM's bit-rate adjustment on every port side by side, the ports already at
// BOOT_ROM_BIT_RATE: sixteen 00h bytes, each written to every port and each at least 20 ms after
// the one before it however late the host wakes, then B0h. The ports are then checked in order:
// a boot ROM that echoed B0h gets 70h, and it is ready when it answers with exactly two status
// bytes, the first with its top bit set. With firstOnly the check stops at the first ready port.
// Closed ports simply fail. One train: when no port is ready, the log says how far apart its
// bytes went out, which tells a PC that sent them late from a line or a unit that lost them.
BootRomSync SyncBootRoms(const std::vector<CComPort*>& ports, CLoadHost& host, bool firstOnly);

// Whether the boot ROM listens on port: the bit-rate adjustment at BOOT_ROM_BIT_RATE and its
// status, up to BOOT_ROM_SYNC_TRAINS trains.
bool SyncBootMode(CComPort& port, CLoadHost& host);

// The boot ROM path, the port at 9600 bit/s: version, 115200 bit/s, ID check, status, the
// first-stage program and the main loader program through it, then the main image (image,
// length bytes) as ProgramImage sends it. Error when the boot ROM or the loader program did not
// get that far; else ProgramImage's result.
ModuleResult LoadViaBootMode(CComPort& port, CLoadHost& host, const uint8_t* image, size_t length);
