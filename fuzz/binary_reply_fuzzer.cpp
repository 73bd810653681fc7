// The loaders' binary replies: the unit's bytes are the input, read through the real port by the
// real loaders. The first byte picks the exchange: the main loader's blocks and acknowledgements,
// the boot ROM's sync, version, status and ID check with the first-stage program, the DSP board's
// acknowledgements and checksums, or the GX40B board's sector checksums. Images are small (a short
// main image) or the carried ones.
#include "FakeSerialPlatform.h"
#include "TestLoadHost.h"

#include "firmware/FirmwareData.h"
#include "firmware/UpgradeDataDSP.h"
#include "loaders/BootMode.h"
#include "loaders/DspLoad.h"
#include "loaders/MainImageTransfer.h"
#include "loaders/MainLoad.h"
#include "loaders/VideoLoad.h"
#include "serial/ComPort.h"

#include <wx/log.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wxLogNull quiet;
    if (size == 0)
        return 0;
    fake_serial::Feed(data + 1, size - 1, true);
    CComPort port;
    if (!port.Open("ttyFUZZ", 115200))
        return 0;
    TestLoadHost host;
    static const std::vector<uint8_t> mainImage(4096, 0x5A);
    switch (data[0] % 5)
    {
    case 0:
        LoadMainFirmware(port, host, mainImage.data(), mainImage.size());
        break;
    case 1:
        ProgramImage(port, host, mainImage.data(), mainImage.size());
        break;
    case 2:
        LoadViaBootMode(port, host, mainImage.data(), mainImage.size());
        break;
    case 3:
    {
        CUpgradeDataDSP images;
        images.SelectBoard(data[0] / 5 % DSP_IMAGE_COUNT);
        LoadDspFirmware(port, host, images);
        break;
    }
    default:
        LoadGx40bFirmware(port, host, GX40B_IMAGE, GX40B_IMAGE_SIZE);
        break;
    }
    return 0;
}
