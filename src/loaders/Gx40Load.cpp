// The GX40 load (H400 video module). Once the GX40 loader program has announced itself, the
// loader sends 00h and the board answers "OK" when it has entered program mode (its flash
// erased). The whole 512 KiB image follows in blocks of 128 bytes, each acknowledged "OK", with
// up to 64 blocks in flight; then the board sends the CRC-32 of its flash, most significant
// byte first.
#include "loaders/VideoLoad.h"

#include "loaders/BoardLoad.h"
#include "loaders/Transfer.h"
#include "serial/ComPort.h"

#include <wx/intl.h>
#include <wx/log.h>

namespace
{
const uint8_t ENTER_PROGRAM_MODE = 0x00;

const size_t BLOCK_SIZE = 128;
const size_t WINDOW_BYTES = 8192;
} // namespace

ModuleResult LoadGx40Firmware(CComPort& port, CLoadHost& host, const uint8_t* image, size_t length)
{
    const bool imageReady = image != nullptr && length > 0;
    if (!StartBoardLoad(port, host, BoardLoad::Gx40, imageReady ? wxString() : wxString("no video image available")))
        return ModuleResult::LoadError;

    port.WriteByte(ENTER_PROGRAM_MODE);
    const WireResult mode = ReadAck(port, host, port.Timings().gx40ProgramMode.Ms());
    if (!mode.Ok())
    {
        LogFailure(host, wxString::Format("program mode not confirmed: %s", DescribeWireStatus(mode.status)));
        wxLogMessage("error initiating program mode");
        return ModuleResult::LoadError;
    }

    const WireResult sent = SendBlocks(port, host, image, length, BLOCK_SIZE, WINDOW_BYTES, port.Timings().videoBlockAck.Ms(),
                                       BlockOrder::FromStart);
    if (!LogBlocksSent(host, sent))
        return ModuleResult::ProgramError;

    if (!VerifyChecksum(port, host, Crc32(image, length), port.Timings().gx40Checksum.Ms()).Ok())
    {
        wxLogMessage("checksum error");
        return ModuleResult::ChecksumError;
    }
    wxLogMessage("checksum OK");
    wxLogMessage("H400 upgrade completed successfully");
    host.SetMessage(_("Video Firmware Loaded Successfully"));
    host.SetProgress(100);
    return ModuleResult::ProgramOk;
}
