// The exchanges shared by the module loaders. After "Main.Upgrade=Boot" the running firmware
// confirms with "Main.Upgrade=OK", takes a loader program (two bytes for the unit, the length of
// the rest most significant byte first, the code) and starts it; the program announces itself
// with a line "Main.Upgrade=<MODULE>". From then on the loader speaks binary: multi-byte numbers
// most significant byte first, every block acknowledged by the two bytes "OK" in order, and
// 32-bit checksums sent by the unit. A 50 ms break ends every attempt and returns the unit to
// its firmware.
#include "loaders/Transfer.h"

#include "loaders/PortRegain.h"
#include "serial/ComPort.h"

#include <wx/log.h>
#include <wx/regex.h>


#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>
#include <vector>

namespace
{
const char* const UPGRADE_COMMAND = "Main.Upgrade=Boot";
const char* const UPGRADE_CONFIRMATION = "^Main\\.Upgrade=OK$";

const unsigned char ACK[2] = {'O', 'K'};
const unsigned char NAK[2] = {'N', 'G'};

// Long waits are cut into slices this long, so that a cancelled load stops promptly.
const int WAIT_SLICE_MS = 50;

const unsigned char CR = 0x0D;
const unsigned char LF = 0x0A;

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

wxString EscapeWireBytes(const void* data, size_t length)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    wxString text;
    for (size_t i = 0; i < length; ++i)
    {
        if (bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '\\')
            text += wxUniChar(bytes[i]);
        else
            text += wxString::Format("\\x%02X", bytes[i]);
    }
    return text;
}

const char* DescribeWireStatus(WireStatus status)
{
    switch (status)
    {
    case WireStatus::Ok:
        return "ok";
    case WireStatus::Timeout:
        return "timeout";
    case WireStatus::Refused:
        return "refused";
    case WireStatus::BadReply:
        return "bad reply";
    case WireStatus::PortLost:
        return "port lost";
    case WireStatus::Cancelled:
        return "cancelled";
    }
    return "unknown";
}

WireResult WaitForReply(CComPort& port, CLoadHost& host, const wxString& pattern, int timeoutMs)
{
    WireResult result;
    wxRegEx reply;
    if (!CompileReplyPattern(reply, pattern, true))
    {
        result.status = WireStatus::BadReply;
        return result;
    }
    // Byte by byte, so that nothing after the matching line (a binary exchange that follows an
    // announcement at once) is taken from the port.
    const unsigned long long asked = port.BytesWritten();
    CReplyWait wait(timeoutMs, timeoutMs > 0 ? port.AnswerStart() : Clock::now());
    wxString line;
    for (;;)
    {
        if (host.IsCancelled())
        {
            result.status = WireStatus::Cancelled;
            return result;
        }
        // A unit that keeps talking (status lines, or bytes without a line end) ends here.
        if (wait.CapReached())
        {
            result.status = WireStatus::Timeout;
            return result;
        }
        const int left = wait.MillisecondsLeft();
        unsigned char byte = 0;
        const int n = port.ReadAvailable(&byte, 1, std::min(left, WAIT_SLICE_MS));
        if (n < 0)
        {
            result.status = WireStatus::PortLost;
            return result;
        }
        if (n == 0)
        {
            if (left == 0)
            {
                result.status = WireStatus::Timeout;
                return result;
            }
            continue;
        }
        if (byte == CR || byte == LF)
        {
            if (line.empty())
                continue;
            if (reply.Matches(line))
            {
                port.Answered(asked);
                return result;
            }
            // An echo or a status line: the answer may still come, with the whole wait again.
            wait.NextLine();
            result.lastLine = line;
            line.clear();
            continue;
        }
        // One character per byte, as the port's own line reader keeps them.
        line += wxUniChar(static_cast<unsigned int>(byte));
    }
}

WireResult ReadBytes(CComPort& port, CLoadHost& host, void* buffer, size_t length, int timeoutMs, size_t* received,
                     unsigned long long answers)
{
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    const unsigned long long asked = answers == WRITTEN_BEFORE_THE_WAIT ? port.BytesWritten() : answers;
    const Clock::time_point deadline = port.AnswerDeadline(timeoutMs);
    size_t got = 0;
    WireResult result;
    for (;;)
    {
        if (got == length)
            break;
        if (host.IsCancelled())
        {
            result.status = WireStatus::Cancelled;
            break;
        }
        const int left = MillisecondsLeft(deadline);
        const int n = port.ReadAvailable(bytes + got, static_cast<int>(length - got), std::min(left, WAIT_SLICE_MS));
        if (n < 0)
        {
            result.status = WireStatus::PortLost;
            break;
        }
        got += static_cast<size_t>(n);
        if (got < length && left == 0)
        {
            result.status = WireStatus::Timeout;
            break;
        }
    }
    if (result.Ok() && length > 0)
        port.Answered(asked);
    if (received != nullptr)
        *received = got;
    return result;
}

WireResult ReadAck(CComPort& port, CLoadHost& host, int timeoutMs, unsigned long long answers)
{
    unsigned char reply[2] = {0, 0};
    size_t got = 0;
    WireResult result = ReadBytes(port, host, reply, sizeof reply, timeoutMs, &got, answers);
    if (!result.Ok())
    {
        if (got > 0)
            wxLogMessage("incomplete acknowledgement: %s", EscapeWireBytes(reply, got));
        return result;
    }
    if (std::equal(reply, reply + 2, ACK))
        return result;
    result.status = std::equal(reply, reply + 2, NAK) ? WireStatus::Refused : WireStatus::BadReply;
    if (result.status == WireStatus::BadReply)
        wxLogMessage("unexpected acknowledgement: %s", EscapeWireBytes(reply, sizeof reply));
    return result;
}

void LogFailure(CLoadHost& host, const wxString& line)
{
    wxLogMessage("%s", line);
    host.NoteFailure(line);
}

wxString HeardText(const WireResult& result)
{
    if (result.lastLine.empty())
        return "the unit sent no line";
    // The line holds one character per byte received.
    std::string bytes;
    for (const wxUniChar c : result.lastLine)
        bytes.push_back(static_cast<char>(c.GetValue() & 0xFF));
    return "the unit sent " + EscapeWireBytes(bytes.data(), bytes.size());
}

bool PauseOnceSent(CComPort& port, CLoadHost& host, unsigned ms)
{
    return PauseOnceSent(std::vector<CComPort*>{&port}, host, ms);
}

bool PauseOnceSent(const std::vector<CComPort*>& ports, CLoadHost& host, unsigned ms)
{
    int untilSent = 0;
    for (const CComPort* port : ports)
        untilSent = std::max(untilSent, port->MillisecondsUntilSent());
    if (untilSent > 0 && !host.Pause(static_cast<unsigned>(untilSent)))
        return false;
    return host.Pause(ms);
}

CLineProgress::CLineProgress(CComPort& port, CLoadHost& host, size_t total)
    : m_port(port), m_host(host), m_start(port.BytesWritten()), m_total(total)
{
}

void CLineProgress::Update()
{
    const unsigned long long left = m_port.BytesWritten() - m_port.BytesInFlight();
    const unsigned long long gone = left > m_start ? std::min<unsigned long long>(left - m_start, m_total) : 0;
    if (gone > m_reported)
    {
        m_host.BytesSent(static_cast<size_t>(gone - m_reported));
        m_reported = static_cast<size_t>(gone);
    }
    m_host.SetProgress(m_total > 0 ? static_cast<int>(uint64_t(m_reported) * 100 / m_total) : 100);
}

void CLineProgress::Finish()
{
    if (m_total > m_reported)
        m_host.BytesSent(m_total - m_reported);
    m_reported = m_total;
    m_host.SetProgress(100);
}

WireResult WaitUntilOnLine(CComPort& port, CLoadHost& host, CLineProgress& progress)
{
    for (;;)
    {
        progress.Update();
        if (port.BytesInFlight() == 0)
            return WireResult();
        if (port.BytesWaiting() > 0)
        {
            progress.Finish();
            return WireResult();
        }
        if (host.IsCancelled())
            return WireResult{WireStatus::Cancelled, 0};
        if (port.Lost() || !port.IsOpen())
            return WireResult{WireStatus::PortLost, 0};
        const int left = std::max(port.MillisecondsUntilSent(), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, WAIT_SLICE_MS)));
    }
}

bool DownloadLoader(CComPort& port, CLoadHost& host, const uint8_t* program, size_t length, const wxString& pattern)
{
    // What an earlier exchange left unread (the rest of a checksum an attempt gave up on) would
    // run into the unit's confirmation line and hide it.
    port.PurgeInput();
    if (!port.SendCommand(UPGRADE_COMMAND, true, true))
    {
        wxLogMessage("download boot loader error");
        return false;
    }
    const WireResult confirmed = WaitForReply(port, host, UPGRADE_CONFIRMATION, port.Timings().upgradeConfirmation.Ms());
    if (!confirmed.Ok())
    {
        // What the unit said instead tells the user whether it heard the command at all.
        if (confirmed.status != WireStatus::Cancelled && confirmed.status != WireStatus::PortLost)
            LogFailure(host, "upgrade mode not confirmed: " + HeardText(confirmed));
        wxLogMessage("download boot loader error");
        return false;
    }
    if (host.Pause(port.Timings().programDelay.ms))
    {
        // A write that failed shows as the missing announcement.
        port.Write(program, static_cast<int>(length));
        const WireResult announced = WaitForReply(port, host, pattern, port.Timings().announcement.Ms());
        if (announced.Ok())
        {
            wxLogMessage("download boot loader OK");
            return true;
        }
        if (announced.status != WireStatus::Cancelled && announced.status != WireStatus::PortLost)
            LogFailure(host, "loader program not announced: " + HeardText(announced));
    }
    wxLogMessage("download boot loader error");
    return false;
}

WireResult SendBlocks(CComPort& port, CLoadHost& host, const uint8_t* data, size_t length, size_t blockSize,
                      size_t windowBytes, int ackTimeoutMs, BlockOrder order)
{
    WireResult result;
    if (blockSize == 0)
    {
        result.status = length == 0 ? WireStatus::Ok : WireStatus::BadReply;
        return result;
    }
    // A window smaller than one block would wait for an acknowledgement before the first block.
    const size_t windowBlocks = std::max<size_t>(windowBytes / blockSize, 1);
    CLineProgress progress(port, host, length);
    // Where each unacknowledged block ends in the port's count of bytes written: its "OK" tells
    // that much has arrived, and not the blocks after it.
    std::deque<unsigned long long> ends;
    unsigned acknowledged = 0;
    const auto takeAck = [&]() {
        WireResult ack = ReadAck(port, host, ackTimeoutMs, ends.front());
        ends.pop_front();
        if (ack.Ok())
            ++acknowledged;
        else
            ack.index = acknowledged + 1;
        return ack;
    };
    // sent: the bytes handed over so far, whichever end they were taken from.
    for (size_t sent = 0; sent < length;)
    {
        if (host.IsCancelled())
        {
            result.status = WireStatus::Cancelled;
            result.index = acknowledged + 1;
            return result;
        }
        progress.Update();
        if (ends.size() >= windowBlocks)
        {
            const WireResult ack = takeAck();
            if (!ack.Ok())
                return ack;
        }
        const size_t size = std::min(blockSize, length - sent);
        const size_t start = order == BlockOrder::FromStart ? sent : length - sent - size;
        // A write that failed shows as a missing acknowledgement.
        port.Write(data + start, static_cast<int>(size));
        host.BytesHandedOver(size);
        ends.push_back(port.BytesWritten());
        sent += size;
    }
    while (!ends.empty())
    {
        const WireResult ack = takeAck();
        if (!ack.Ok())
            return ack;
    }
    if (length > 0)
        progress.Update();
    return result;
}

bool LogBlocksSent(CLoadHost& host, const WireResult& sent)
{
    if (!sent.Ok())
    {
        LogFailure(host, wxString::Format("block %u: %s", sent.index, DescribeWireStatus(sent.status)));
        wxLogMessage("programming error");
        return false;
    }
    wxLogMessage("program OK");
    return true;
}

WireResult ReadWord32(CComPort& port, CLoadHost& host, uint32_t& value, int timeoutMs)
{
    unsigned char bytes[4];
    const WireResult result = ReadBytes(port, host, bytes, sizeof bytes, timeoutMs);
    if (result.Ok())
        value = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    return result;
}

WireResult VerifyChecksum(CComPort& port, CLoadHost& host, uint32_t expected, int timeoutMs)
{
    uint32_t received = 0;
    WireResult result = ReadWord32(port, host, received, timeoutMs);
    if (!result.Ok())
    {
        if (result.status != WireStatus::Cancelled)
            LogFailure(host, "timeout reading checksum");
        return result;
    }
    if (received != expected)
    {
        LogFailure(host, wxString::Format("checksum from unit %08X, expected %08X", received, expected));
        result.status = WireStatus::BadReply;
    }
    return result;
}

void ResetLink(CComPort& port, CLoadHost& host)
{
    // A unit's loader still taking the bytes of an attempt that failed would take the break for
    // one of them, and begins its own wait for quiet only after the last.
    const int untilSent = port.MillisecondsUntilSent();
    if (untilSent > 0)
        host.Pause(static_cast<unsigned>(untilSent));
    port.SendBreak(port.Timings().resetBreak.Ms());
    host.Pause(port.Timings().resetPause.ms);
}

LoadOutcome LoadWithRetry(CComPort& port, CLoadHost& host, const wxString& moduleName,
                          const std::function<bool()>& loadOnce)
{
    for (unsigned attempt = 1;; ++attempt)
    {
        wxLogMessage("attempt %u", attempt);
        const bool loaded = loadOnce();
        // The break that returns the unit to its firmware must reach it: a port that went away is
        // regained first, and the reset and its pause run on the port that is back, so that the
        // unit's loader has let go before the next attempt begins.
        const bool lost = port.Lost() && !host.IsCancelled();
        if (lost && !RegainPort(port, host))
        {
            if (loaded)
                return LoadOutcome::Loaded;
            wxLogMessage("terminate selected");
            return LoadOutcome::Terminated;
        }
        ResetLink(port, host);
        if (loaded)
            return LoadOutcome::Loaded;
        if (host.IsCancelled())
            return LoadOutcome::Terminated;
        switch (host.AskRetry(moduleName))
        {
        case RetryChoice::Skip:
            wxLogMessage("skip step selected");
            return LoadOutcome::Skipped;
        case RetryChoice::Terminate:
            wxLogMessage("terminate selected");
            return LoadOutcome::Terminated;
        case RetryChoice::Retry:
            wxLogMessage("retry selected");
            break;
        }
    }
}
