// The main loader program, once it has announced itself ("Main.Upgrade=MCU"), takes the 192 KiB
// image in 1024-byte blocks from the top of memory (0xFFFFF) down, acknowledges each with "OK"
// once it has programmed it, and sends the CRC-32 of the whole image, most significant byte
// first.
#include "loaders/MainImageTransfer.h"

#include "loaders/Transfer.h"
#include "serial/ComPort.h"

#include <wx/intl.h>
#include <wx/log.h>

namespace
{
const size_t BLOCK_SIZE = 1024;
const unsigned WINDOW_BLOCKS = 8;
} // namespace

ModuleResult ProgramImage(CComPort& port, CLoadHost& host, const uint8_t* image, size_t length)
{
    if (image == nullptr)
    {
        // Nothing chosen: no block goes out, and the checksum that never comes fails the load.
        wxLogMessage("no main image chosen");
    }
    const size_t sendLength = image != nullptr ? length : 0;

    const WireResult sent = SendBlocks(port, host, image, sendLength, BLOCK_SIZE, WINDOW_BLOCKS * BLOCK_SIZE,
                                       port.Timings().mainBlockAck.Ms(), BlockOrder::FromTop);
    if (sent.status == WireStatus::Cancelled)
    {
        wxLogMessage("main load cancelled");
        return ModuleResult::ProgramError;
    }
    if (!LogBlocksSent(host, sent))
        return ModuleResult::ProgramError;

    const WireResult checksum = VerifyChecksum(port, host, Crc32(image, sendLength), port.Timings().mainChecksum.Ms());
    if (checksum.status == WireStatus::Cancelled)
    {
        wxLogMessage("main load cancelled");
        return ModuleResult::ChecksumError;
    }
    if (!checksum.Ok())
    {
        wxLogMessage("checksum error");
        return ModuleResult::ChecksumError;
    }
    wxLogMessage("checksum OK");
    wxLogMessage("main upgrade completed successfully");
    host.SetMessage(_("Main Firmware Loaded Successfully"));
    host.SetProgress(100);
    return ModuleResult::ProgramOk;
}
