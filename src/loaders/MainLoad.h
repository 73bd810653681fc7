// The main microcontroller's load, without windows: the normal path through the running
// firmware and the recovery attempt after a power cycle (the boot ROM path is BootMode.h's).
#pragma once

#include "loaders/LoadHost.h"
#include "loaders/ModuleResults.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>

class CComPort;

// The normal path: "Main.Upgrade=Boot", the main loader program, then ProgramImage with the main
// image (image, length bytes). Error when the loader program did not start; else ProgramImage's
// result.
ModuleResult LoadMainFirmware(CComPort& port, CLoadHost& host, const uint8_t* image, size_t length);

// The attempt after a power cycle: the boot ROM path if the boot ROM answers, else the normal
// path if an earlier-family unit (K2x0) answers, mainVersion then getting the version it gives.
// Error when neither answers.
ModuleResult RecoverLoad(CComPort& port, CLoadHost& host, const uint8_t* image, size_t length,
                         wxString& mainVersion);
