// The Renesas boot ROM of a main microcontroller in recovery mode (standard serial I/O mode):
// 16 zero bytes adjust its bit rate at 9600 bit/s, B0h answered B0h confirms it; FBh gives its
// 8-character version; B4h (echoed at the old rate) moves it to 115200 bit/s; F5h with the ID
// code unlocks it; 70h gives the status bytes SRD1 and SRD2; FAh with a length (least
// significant byte first), a check byte and a first-stage program has it copy the program into
// RAM and run it. That program takes the main loader program, which announces itself with
// "Main.Upgrade=MCU" and then receives the image like after the normal path.
#include "loaders/BootMode.h"

#include "firmware/FirmwareData.h"
#include "loaders/MainImageTransfer.h"
#include "loaders/Transfer.h"
#include "serial/ComPort.h"

#include <wx/log.h>

#include <algorithm>
#include <chrono>

namespace
{
const int FAST_BIT_RATE = 115200;

const uint8_t ADJUST_BYTE = 0x00;
const int ADJUST_BYTE_COUNT = 16;
const uint8_t SET_9600 = 0xB0;
const uint8_t SET_115200 = 0xB4;
const uint8_t VERSION_OUTPUT = 0xFB;
const size_t VERSION_LENGTH = 8;
const uint8_t READ_STATUS = 0x70;
// The boot ROM answers the status command with exactly two bytes, SRD and SRD1.
const size_t STATUS_LENGTH = 2;
// The sync reads whatever answers the status command; only a two-byte answer is the boot ROM.
const size_t SYNC_STATUS_READ = 256;
// Once the two status bytes are in, the sync looks this long more for a byte beyond them: a
// device that streams (a running unit heard at the wrong bit rate) sends its next byte within a
// byte time (1 ms at 9600 bit/s), and a USB adapter at its default latency timer hands it on
// within 16 ms. The boot ROM sends nothing more, so the read ends on its answer rather than at
// the end of its full second.
const int STATUS_TRAILING_BYTE_MS = 50;

const uint8_t SRD1_READY = 0x80;
const uint8_t SRD2_ID_CHECKED = 0x0C;


wxString StatusByteText(const uint8_t* status, size_t received, size_t index)
{
    return index < received ? wxString::Format("%02X", status[index]) : wxString("--");
}

// A boot ROM that took the adjustment echoes B0h; only what has already arrived counts.
bool EchoedSet9600(CComPort& port, CLoadHost& host)
{
    uint8_t echo = 0;
    return ReadBytes(port, host, &echo, 1, 0).Ok() && echo == SET_9600;
}

// What answers the status command during the sync, up to SYNC_STATUS_READ bytes within the port's
// bootReply wait: the read ends once the two bytes of the boot ROM's answer came and no third
// followed them within STATUS_TRAILING_BYTE_MS. A cancel ends it too (the result says so).
WireResult ReadSyncStatus(CComPort& port, CLoadHost& host, uint8_t* status, size_t& received)
{
    received = 0;
    WireResult read = ReadBytes(port, host, status, STATUS_LENGTH, port.Timings().bootReply.Ms(), &received);
    if (!read.Ok())
        return read;
    size_t more = 0;
    read = ReadBytes(port, host, status + STATUS_LENGTH, 1, STATUS_TRAILING_BYTE_MS, &more);
    received += more;
    if (more == 0)
        return read.status == WireStatus::Cancelled ? read : WireResult();
    // Not the boot ROM: take the rest as the full read would have.
    size_t rest = 0;
    read = ReadBytes(port, host, status + received, SYNC_STATUS_READ - received, port.Timings().bootReply.Ms(), &rest);
    received += rest;
    return read.status == WireStatus::Cancelled ? read : WireResult();
}
} // namespace

ModuleResult LoadViaBootMode(CComPort& port, CLoadHost& host, const uint8_t* image, size_t length)
{
    uint8_t version[VERSION_LENGTH] = {};
    size_t received = 0;
    port.WriteByte(VERSION_OUTPUT);
    if (ReadBytes(port, host, version, VERSION_LENGTH, port.Timings().bootReply.Ms(), &received).Ok())
        wxLogMessage("Renesas boot loader version: %s", EscapeWireBytes(version, VERSION_LENGTH));
    else
        wxLogMessage("could not determine Renesas boot loader version");

    uint8_t echo = 0;
    port.WriteByte(SET_115200);
    if (!ReadBytes(port, host, &echo, 1, port.Timings().bootReply.Ms()).Ok() || echo != SET_115200)
    {
        LogFailure(host, "error setting boot loader to 115200");
        return ModuleResult::LoadError;
    }
    port.SetBaudRate(FAST_BIT_RATE);

    port.Write(ID_CHECK_COMMAND, static_cast<int>(ID_CHECK_COMMAND_SIZE));
    uint8_t status[STATUS_LENGTH] = {};
    port.WriteByte(READ_STATUS);
    ReadBytes(port, host, status, STATUS_LENGTH, port.Timings().bootReply.Ms(), &received);
    if (received != STATUS_LENGTH || (status[0] & SRD1_READY) == 0 || (status[1] & SRD2_ID_CHECKED) != SRD2_ID_CHECKED)
    {
        LogFailure(host, wxString::Format("read invalid boot loader status: %s %s", StatusByteText(status, received, 0),
                                          StatusByteText(status, received, 1)));
        return ModuleResult::LoadError;
    }

    port.Write(BOOT_DOWNLOAD_COMMAND, static_cast<int>(BOOT_DOWNLOAD_COMMAND_SIZE));
    if (!PauseOnceSent(port, host, port.Timings().firstStageStart.ms))
        return ModuleResult::LoadError;
    port.Write(MAIN_LOADER_PROGRAM, static_cast<int>(MAIN_LOADER_PROGRAM_SIZE));
    if (!WaitForReply(port, host, MAIN_LOADER_ANNOUNCEMENT, port.Timings().mainAnnouncement.Ms()).Ok())
    {
        wxLogMessage("download boot loader error");
        return ModuleResult::LoadError;
    }
    wxLogMessage("download boot loader OK");
    return ProgramImage(port, host, image, length);
}

BootRomSync SyncBootRoms(const std::vector<CComPort*>& ports, CLoadHost& host, bool firstOnly)
{
    using Clock = std::chrono::steady_clock;
    BootRomSync sync;
    sync.ready.assign(ports.size(), false);
    // Every port of a detection carries the run's table.
    const UnitTimings timings = ports.empty() ? UnitTimings{} : ports.front()->Timings();
    // Each gap is counted from its own write, not from a schedule set at the start: after a late
    // wake-up a schedule would send the overdue bytes back to back, too close for the boot ROM.
    // The gaps as they went out are kept for the log.
    Clock::time_point lastWrite;
    Clock::duration shortest = Clock::duration::max();
    Clock::duration longest = Clock::duration::zero();
    const auto wrote = [&](int index) {
        const Clock::time_point now = Clock::now();
        if (index > 0)
        {
            shortest = std::min(shortest, now - lastWrite);
            longest = std::max(longest, now - lastWrite);
        }
        lastWrite = now;
    };
    for (int i = 0; i < ADJUST_BYTE_COUNT; ++i)
    {
        wrote(i);
        for (CComPort* port : ports)
            port->WriteByte(ADJUST_BYTE);
        if (!host.Pause(timings.bootAdjustGap.ms))
        {
            sync.cancelled = true;
            return sync;
        }
    }
    wrote(ADJUST_BYTE_COUNT);
    for (CComPort* port : ports)
        port->WriteByte(SET_9600);
    if (!PauseOnceSent(ports, host, timings.bootSet9600Settle.ms))
    {
        sync.cancelled = true;
        return sync;
    }

    bool anyReady = false;
    for (size_t i = 0; i < ports.size(); ++i)
    {
        CComPort& port = *ports[i];
        if (!EchoedSet9600(port, host))
            continue;
        uint8_t status[SYNC_STATUS_READ] = {};
        size_t received = 0;
        port.WriteByte(READ_STATUS);
        const WireResult read = ReadSyncStatus(port, host, status, received);
        if (read.status == WireStatus::Cancelled)
        {
            sync.cancelled = true;
            return sync;
        }
        sync.ready[i] = received == STATUS_LENGTH && (status[0] & SRD1_READY) != 0;
        anyReady = anyReady || sync.ready[i];
        if (sync.ready[i] && firstOnly)
            break;
    }
    if (!anyReady)
    {
        const auto ms = [](Clock::duration d) {
            return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
        };
        wxLogMessage("no boot ROM answered the bit-rate adjustment; its bytes went out %lld to %lld ms apart",
                     ms(shortest), ms(longest));
    }
    return sync;
}

bool SyncBootMode(CComPort& port, CLoadHost& host)
{
    port.SetBaudRate(BOOT_ROM_BIT_RATE);
    for (int train = 1; train <= BOOT_ROM_SYNC_TRAINS; ++train)
    {
        port.PurgeInput();
        const BootRomSync sync = SyncBootRoms({&port}, host, true);
        if (sync.cancelled)
            return false;
        if (sync.ready[0])
        {
            wxLogMessage("synced with Renesas boot loader");
            return true;
        }
    }
    return false;
}
