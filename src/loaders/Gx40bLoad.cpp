// The GX40B load (H420 and H450 video modules). The board's image is 112 sectors of 64 KiB,
// from device address 0x100000 on. Once the GX40B loader program has announced itself, the
// loader sends 00h and the board answers with the CRC-32 of every sector as its flash holds it
// (most significant byte first, sector order). The loader answers with a sector map, one byte
// per sector, 1 for a sector to program; the board confirms program mode with "OK" and takes
// the marked sectors' bytes one after the other in blocks of 128 bytes, each acknowledged "OK",
// up to 64 in flight. Then it sends the CRC-32 of every sector again, and all of them must
// match the image: an image loaded twice sends nothing the second time.
#include "loaders/VideoLoad.h"

#include "loaders/BoardLoad.h"
#include "loaders/Transfer.h"
#include "serial/ComPort.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <cstring>
#include <memory>
#include <new>

namespace
{
const uint8_t REPORT_SECTORS = 0x00;
const size_t SECTOR_SIZE = 0x10000;
const size_t SECTOR_COUNT = 112;
const uint8_t SECTOR_UNCHANGED = 0;
const uint8_t SECTOR_TO_PROGRAM = 1;

const size_t BLOCK_SIZE = 128;
const size_t WINDOW_BYTES = 8192;
} // namespace

ModuleResult LoadGx40bFirmware(CComPort& port, CLoadHost& host, const uint8_t* image, size_t length)
{
    // The board reports and takes exactly 112 sectors.
    const bool imageReady = image != nullptr && length == SECTOR_SIZE * SECTOR_COUNT;
    const wxString imageProblem =
        imageReady ? wxString()
                   : wxString::Format("no video image of %u bytes available", static_cast<unsigned>(SECTOR_SIZE * SECTOR_COUNT));
    // Worked out before the loader program runs: it waits for the sector report at once.
    uint32_t imageCrcs[SECTOR_COUNT] = {};
    for (size_t s = 0; imageReady && s < SECTOR_COUNT; ++s)
        imageCrcs[s] = Crc32(image + s * SECTOR_SIZE, SECTOR_SIZE);
    if (!StartBoardLoad(port, host, BoardLoad::Gx40b, imageProblem))
        return ModuleResult::LoadError;

    port.WriteByte(REPORT_SECTORS);
    uint8_t sectorMap[SECTOR_COUNT];
    unsigned toProgram = 0;
    for (size_t s = 0; s < SECTOR_COUNT; ++s)
    {
        uint32_t boardCrc = 0;
        const WireResult read = ReadWord32(port, host, boardCrc, port.Timings().gx40bSectorChecksum.Ms());
        if (!read.Ok())
        {
            LogFailure(host, wxString::Format("current checksum of sector %u: %s", static_cast<unsigned>(s),
                                              DescribeWireStatus(read.status)));
            wxLogMessage("error reading current checksums");
            return ModuleResult::LoadError;
        }
        sectorMap[s] = boardCrc != imageCrcs[s] ? SECTOR_TO_PROGRAM : SECTOR_UNCHANGED;
        if (sectorMap[s] == SECTOR_TO_PROGRAM)
            ++toProgram;
    }
    wxLogMessage("%u sector(s) to program", toProgram);

    port.Write(sectorMap, sizeof sectorMap);
    const WireResult mode = ReadAck(port, host, port.Timings().gx40bProgramMode.Ms());
    if (!mode.Ok())
    {
        LogFailure(host, wxString::Format("program mode not confirmed: %s", DescribeWireStatus(mode.status)));
        wxLogMessage("error initiating program mode");
        return ModuleResult::LoadError;
    }

    // The marked sectors one after the other, so that the window of blocks runs across them.
    const size_t sendLength = toProgram * SECTOR_SIZE;
    std::unique_ptr<uint8_t[]> transfer(new (std::nothrow) uint8_t[sendLength > 0 ? sendLength : 1]);
    if (!transfer)
    {
        wxLogMessage("memory allocation error");
        return ModuleResult::LoadError;
    }
    size_t filled = 0;
    for (size_t s = 0; s < SECTOR_COUNT; ++s)
    {
        if (sectorMap[s] != SECTOR_TO_PROGRAM)
            continue;
        std::memcpy(transfer.get() + filled, image + s * SECTOR_SIZE, SECTOR_SIZE);
        filled += SECTOR_SIZE;
    }
    const WireResult sent =
        SendBlocks(port, host, transfer.get(), sendLength, BLOCK_SIZE, WINDOW_BYTES, port.Timings().videoBlockAck.Ms(),
                   BlockOrder::FromStart);
    transfer.reset();
    if (!LogBlocksSent(host, sent))
        return ModuleResult::ProgramError;

    // Every sector, the unchanged ones as well: the first missing or wrong one ends the check.
    for (size_t s = 0; s < SECTOR_COUNT; ++s)
    {
        if (!VerifyChecksum(port, host, imageCrcs[s], port.Timings().gx40bSectorChecksum.Ms()).Ok())
        {
            wxLogMessage("final checksum of sector %u failed", static_cast<unsigned>(s));
            wxLogMessage("checksum error");
            return ModuleResult::ChecksumError;
        }
    }
    wxLogMessage("checksums OK");
    wxLogMessage("H450 upgrade completed successfully");
    host.SetMessage(_("Video Firmware Loaded Successfully"));
    host.SetProgress(100);
    return ModuleResult::ProgramOk;
}
