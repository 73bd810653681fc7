// One attempt to load the DSP board's firmware: the master image and, where the board has one,
// the slave image, streamed as 32-bit words after the DSP loader program has announced itself.
#pragma once

#include "loaders/LoadHost.h"
#include "loaders/ModuleResults.h"
#include "loaders/LoadHost.h"

#include <cstddef>
#include <cstdint>

class CComPort;
class CUpgradeDataDSP;

// Sum of the words modulo 2^32, as the DSP loader reports it: 0xABCD1234 in place of 0.
uint32_t DspImageChecksum(const uint32_t* words, size_t count);

// Switches the unit into upgrade mode, sends the images of images and reads their checksums.
// Logs each phase and moves the host's bar (one segment per image, one for the time the board
// programs its flash). A set without an image is Error at once: the unit is left alone.
ModuleResult LoadDspFirmware(CComPort& port, CLoadHost& host, CUpgradeDataDSP& images);
