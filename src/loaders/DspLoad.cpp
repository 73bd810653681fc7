// The DSP load. Once the DSP loader program has announced itself, the loader sends an image
// mask (bit 0: the master image follows, bit 1: the slave image); before each image the unit
// says "OK", then takes the word count and the words, each most significant byte first, without
// acknowledging them. After the last image the board programs its flash and then sends one
// checksum per image, in image order: the sum of the image's words modulo 2^32, 0xABCD1234 in
// place of 0.
#include "loaders/DspLoad.h"

#include "firmware/UpgradeDataDSP.h"
#include "loaders/BoardLoad.h"
#include "loaders/Transfer.h"
#include "serial/ComPort.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <optional>

namespace
{
// Words go out in chunks of 1024 bytes; the unit does not acknowledge them.
const size_t WORDS_PER_CHUNK = 256;
const uint32_t ZERO_SUM_CHECKSUM = 0xABCD1234;
// A checksum may take twice the time the board is said to need for programming; a table shortened
// for the tests never makes it shorter than that time and a second, so that a simulated board that
// takes its full time still fits.
const uint32_t CHECKSUM_TIMEOUT_FACTOR = 2;
const unsigned CHECKSUM_TEST_MARGIN_MS = 1000;
// Master and slave.
const unsigned MAX_IMAGES = 2;

void PutWord32(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

// One image once the unit has said "OK": the word count and the words, until the last word has
// left the PC; progress becomes the image's bar. checksum gets what the unit should report for it.
WireResult SendImage(CComPort& port, CLoadHost& host, const uint32_t* words, uint32_t count,
                     std::optional<CLineProgress>& progress, uint32_t& checksum)
{
    checksum = 0;
    uint8_t chunk[WORDS_PER_CHUNK * 4];
    PutWord32(chunk, count);
    if (!port.Write(chunk, 4))
        return WireResult{WireStatus::PortLost, 0};
    progress.emplace(port, host, size_t(count) * 4);
    for (uint32_t position = 0; position < count; position += WORDS_PER_CHUNK)
    {
        if (host.IsCancelled())
            return WireResult{WireStatus::Cancelled, 0};
        progress->Update();
        const uint32_t inChunk = std::min<uint32_t>(WORDS_PER_CHUNK, count - position);
        for (uint32_t i = 0; i < inChunk; ++i)
            PutWord32(chunk + i * 4, words[position + i]);
        if (!port.Write(chunk, static_cast<int>(inChunk * 4)))
        {
            LogFailure(host, wxString::Format("write failed at word %u", position));
            return WireResult{WireStatus::PortLost, 0, {}};
        }
        host.BytesHandedOver(inChunk * 4);
    }
    // Nothing acknowledges the words: the image is sent once its last word has left the PC, and
    // only then does the unit's next step begin (the next image's "OK", the board's programming).
    const WireResult onLine = WaitUntilOnLine(port, host, *progress);
    if (!onLine.Ok())
        return onLine;
    checksum = DspImageChecksum(words, count);
    return WireResult();
}
} // namespace

uint32_t DspImageChecksum(const uint32_t* words, size_t count)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += words[i];
    return sum == 0 ? ZERO_SUM_CHECKSUM : sum;
}

ModuleResult LoadDspFirmware(CComPort& port, CLoadHost& host, CUpgradeDataDSP& images)
{
    // Without an image the bar has no segments and the unit nothing to take: leave it in its
    // firmware rather than switching it into upgrade mode for nothing.
    const unsigned count = std::min(images.GetImageCount(), MAX_IMAGES);
    const double* weights = images.GetProgressWeights();
    const bool imageReady = count > 0 && weights != nullptr;
    const wxString problem = imageReady ? images.BoardMisfit() : wxString("no DSP image available");
    if (!StartBoardLoad(port, host, BoardLoad::Dsp, problem))
        return ModuleResult::LoadError;

    wxLogMessage("%u image(s) to download", count);
    // One segment per image, the last one for the time the board programs its flash.
    host.SetSegments(weights, static_cast<int>(count + 1));
    if (!port.WriteByte(images.GetImageMask()))
        wxLogMessage("write failed: image mask");

    uint32_t checksums[MAX_IMAGES] = {0, 0};
    // The bar of the image before: the unit's next "OK" tells that it has the image whole.
    std::optional<CLineProgress> sentBefore;
    for (unsigned i = 0; i < count; ++i)
    {
        const uint32_t* words = static_cast<const uint32_t*>(images.GetImageData(i));
        const uint32_t size = images.GetImageSize(i);
        WireResult sent{words != nullptr ? WireStatus::Ok : WireStatus::BadReply, 0};
        if (sent.Ok())
        {
            sent = ReadAck(port, host, port.Timings().dspReady.Ms());
            if (!sent.Ok())
                LogFailure(host, wxString::Format("no ready acknowledgement: %s", DescribeWireStatus(sent.status)));
        }
        if (sent.Ok())
        {
            if (sentBefore)
                sentBefore->Finish();
            host.SetSegment(static_cast<int>(i));
            sent = SendImage(port, host, words, size, sentBefore, checksums[i]);
        }
        if (!sent.Ok())
        {
            wxLogMessage("download error image %u", i + 1);
            return ModuleResult::ProgramError;
        }
        wxLogMessage("download OK image %u", i + 1);
    }

    // The board now programs its flash without reporting; the bar runs through the last
    // segment over the time that takes.
    const uint32_t programTime = images.GetProgramTime();
    host.SetSegment(static_cast<int>(count));
    host.StartProgress(100, static_cast<int>(programTime));
    const UnitWait checksumWait =
        port.Timings().Derived(CHECKSUM_TIMEOUT_FACTOR * programTime, programTime + CHECKSUM_TEST_MARGIN_MS);
    for (unsigned j = 0; j < count; ++j)
    {
        if (!VerifyChecksum(port, host, checksums[j], checksumWait.Ms()).Ok())
        {
            wxLogMessage("checksum error image %u", j + 1);
            return ModuleResult::ChecksumError;
        }
        wxLogMessage("checksum OK image %u", j + 1);
    }

    wxLogMessage("DSP upgrade completed successfully");
    host.SetMessage(_("DSP Firmware Loaded Successfully"));
    host.SetProgress(-1);
    return ModuleResult::ProgramOk;
}
