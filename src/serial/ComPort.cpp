#include "serial/ComPort.h"

#include "common/OutsideText.h"
#include "serial/PortName.h"
#include "serial/WireTrace.h"

#include <wx/log.h>
#include <wx/regex.h>
#include <wx/utils.h>

#include <algorithm>
#include <climits>
#include <chrono>
#include <vector>

namespace
{
const int RECEIVE_BUFFER_SIZE = 65536;
const int TRANSMIT_BUFFER_SIZE = 1024;
const int CONFIGURED_READ_TIMEOUT_MS = 1000;

using Clock = CComPort::Clock;

// 8N1: a start bit, eight data bits and a stop bit.
const int BITS_PER_BYTE = 10;

// A write may have to wait for the bytes still queued before it (queuedMs, from the account) and
// for a peer that reads late; beyond that, a write that has not gone out at the line's own pace
// plus half again and a second is a peer that stopped reading, not a slow line.
const int WRITE_MARGIN_MS = 1000;

int WriteDeadlineMs(int length, int bitRate, int queuedMs)
{
    const long long lineMs = queuedMs + (static_cast<long long>(length) * BITS_PER_BYTE * 1000 + bitRate - 1) / bitRate;
    const long long deadline = lineMs + lineMs / 2 + WRITE_MARGIN_MS;
    return deadline > INT_MAX ? INT_MAX : static_cast<int>(deadline);
}

// The time count bytes take on the line at bitRate.
Clock::duration LineTime(unsigned long long count, int bitRate)
{
    if (bitRate <= 0)
        return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(static_cast<long long>(count * BITS_PER_BYTE * 1000000000ULL / bitRate)));
}

int MillisecondsUntil(Clock::time_point moment)
{
    const long long us = std::chrono::duration_cast<std::chrono::microseconds>(moment - Clock::now()).count();
    if (us <= 0)
        return 0;
    const long long ms = (us + 999) / 1000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

const unsigned char CR = 0x0D;
const unsigned char LF = 0x0A;
const unsigned char NON_ASCII_REPLACEMENT = '_';
}

CComPort::CComPort()
    : m_handle(serial_platform::NO_HANDLE), m_readTimeout(CONFIGURED_READ_TIMEOUT_MS), m_bitRate(0)
{
}

CComPort::~CComPort()
{
    Close();
}

bool CComPort::Open(const wxString& name, int bitRate)
{
    Close();
    const wxString path = PortDevicePath(name);
    wxString reason;
    const serial_platform::Handle handle = serial_platform::OpenExclusive(path, reason);
    if (handle == serial_platform::NO_HANDLE)
    {
        wxLogMessage("cannot open %s: %s", path, reason);
        return false;
    }
    m_handle = handle;
    m_name = name;
    // The settings restore waits for an echo of each of its 615 lines; an adapter that holds
    // each echo for its latency timer would add seconds to it.
    m_latency = serial_platform::RequestLowLatency(handle);
    if (m_latency.changed)
        wxLogDebug("%s: low-latency mode set for this run", path);
    m_lost = false;
    // Nothing of an earlier port is on its way out of this one.
    m_lineFreeAt = Clock::time_point();
#ifndef _WIN32
    // Read while the device is there: once it has gone, so has its sysfs entry. Windows keeps a
    // returning adapter's COM name, so the name alone finds it there.
    m_identity = DescribePort(name);
#endif
    if (!Configure(bitRate))
    {
        Close();
        wxLogMessage("cannot configure %s for %d bit/s", path, bitRate);
        return false;
    }
    // A port starts empty, as a newly opened COM port does on Windows: what a unit sent to a
    // program before this one (a loader that died mid-load) must not pass for an answer now.
    if (m_trace != nullptr)
        m_trace->PortOpened(m_name, bitRate);
    PurgeInput();
    return true;
}

bool CComPort::Close()
{
    if (!IsOpen())
        return true;
    // A lost port's lines ended with its loss.
    if (m_trace != nullptr && !m_lost)
        m_trace->PortClosed(m_name);
    serial_platform::RestoreLatency(m_handle, m_latency);
    m_latency = serial_platform::LatencySetting();
    const bool closed = serial_platform::CloseDevice(m_handle);
    m_handle = serial_platform::NO_HANDLE;
    m_readTimeout = CONFIGURED_READ_TIMEOUT_MS;
    m_bitRate = 0;
    return closed;
}

bool CComPort::IsOpen() const
{
    return m_handle != serial_platform::NO_HANDLE;
}

bool CComPort::Configure(int bitRate)
{
    if (!IsOpen())
        return false;
    if (!serial_platform::RequestBufferSizes(m_handle, RECEIVE_BUFFER_SIZE, TRANSMIT_BUFFER_SIZE))
        return false;
    if (bitRate <= 0 || !serial_platform::ApplyLineSettings(m_handle, bitRate))
        return false;
    // Recorded only once the line settings were accepted, since Write derives its deadline from
    // this rate.
    m_bitRate = bitRate;
    m_lastBitRate = bitRate;
    return SetReadTimeout(CONFIGURED_READ_TIMEOUT_MS);
}

bool CComPort::SetBaudRate(int bitRate)
{
    if (!IsOpen() || bitRate <= 0 || !serial_platform::ChangeBitRate(m_handle, bitRate))
        return false;
    m_bitRate = bitRate;
    m_lastBitRate = bitRate;
    if (m_trace != nullptr)
        m_trace->BitRateChanged(m_name, bitRate);
    return true;
}

bool CComPort::SetReadTimeout(int ms)
{
    if (!IsOpen() || ms < 0)
        return false;
    // Only stores the value; Read and ReadAvailable pass it to ReadWithin with each call.
    m_readTimeout = ms;
    return true;
}

bool CComPort::Write(const void* data, int length)
{
    if (!IsOpen() || length < 0 || (data == nullptr && length > 0))
        return false;
    if (m_bitRate <= 0)
        return false;
    const Clock::time_point start = Clock::now();
    serial_platform::WriteOutcome outcome;
    const bool whole = serial_platform::WriteWithin(m_handle, data, length,
                                                    WriteDeadlineMs(length, m_bitRate, MillisecondsUntilSent()), &outcome);
    // The bytes the driver took leave after those ahead of them, or from now on when none are.
    m_lineFreeAt = std::max(m_lineFreeAt, start) + LineTime(static_cast<unsigned long long>(outcome.written), m_bitRate);
    m_bytesWritten += static_cast<unsigned long long>(outcome.written);
    // Traced as it went: a write that stopped short shows the bytes that went out and why.
    if (m_trace != nullptr && whole)
        m_trace->Sent(m_name, data, length, m_bitRate);
    else if (m_trace != nullptr)
        m_trace->WriteFailed(m_name, data, length, outcome.written, m_bitRate, outcome.failure);
    if (whole)
        return true;
    CheckDeviceGone();
    return false;
}

// The rule every wait for the unit's answer follows. A write returns when the driver has the
// bytes, and a driver, a USB adapter or a pseudo-terminal may hold many seconds of them: a wait
// started at the write would run out while its question is still on its way to the unit (a DSP
// image left a pseudo-terminal's buffers some seven seconds after its last write returned, and its
// 3 s wait for the next "OK" ran out first). So the wait starts once the bytes have left the PC,
// by the port's own account at the bit rate or by the driver's queue where it reports a longer one.
Clock::time_point CComPort::SentBy() const
{
    Clock::time_point by = m_lineFreeAt;
    if (IsOpen() && m_bitRate > 0)
    {
        const int queued = serial_platform::BytesQueuedToSend(m_handle);
        if (queued > 0)
            by = std::max(by, Clock::now() + LineTime(static_cast<unsigned long long>(queued), m_bitRate));
    }
    return by;
}

Clock::time_point CComPort::AnswerStart() const
{
    return std::max(Clock::now(), SentBy());
}

Clock::time_point CComPort::AnswerDeadline(int timeoutMs) const
{
    if (timeoutMs <= 0)
        return Clock::now();
    return AnswerStart() + std::chrono::milliseconds(timeoutMs);
}

int CComPort::MillisecondsUntilSent() const
{
    return MillisecondsUntil(SentBy());
}

unsigned long long CComPort::BytesInFlight() const
{
    const Clock::duration left = SentBy() - Clock::now();
    const Clock::duration byte = LineTime(1, m_bitRate > 0 ? m_bitRate : m_lastBitRate);
    if (left <= Clock::duration::zero() || byte <= Clock::duration::zero())
        return 0;
    const unsigned long long bytes = static_cast<unsigned long long>((left + byte - Clock::duration(1)) / byte);
    return std::min(bytes, m_bytesWritten);
}

void CComPort::Answered(unsigned long long mark)
{
    const unsigned long long after = m_bytesWritten - std::min(mark, m_bytesWritten);
    m_lineFreeAt = std::min(m_lineFreeAt, Clock::now() + LineTime(after, m_bitRate));
}

void CComPort::CheckDeviceGone()
{
    if (m_lost || !IsOpen() || !serial_platform::DeviceGone(m_handle))
        return;
    wxLogMessage("port lost: %s", m_name);
    m_lost = true;
    if (m_trace != nullptr)
        m_trace->PortLost(m_name);
}

bool CComPort::WriteByte(unsigned char value)
{
    return Write(&value, 1);
}

bool CComPort::Read(void* buffer, int length, int* received, int timeoutMs)
{
    return ReadFromNow(buffer, length, received, timeoutMs > 0 ? MillisecondsUntil(AnswerDeadline(timeoutMs)) : 0);
}

bool CComPort::ReadFromNow(void* buffer, int length, int* received, int timeoutMs)
{
    if (received != nullptr)
        *received = 0;
    if (!IsOpen() || length < 0 || (buffer == nullptr && length > 0))
        return false;
    if (!SetReadTimeout(timeoutMs))
        return false;
    const int count = serial_platform::ReadWithin(m_handle, buffer, length, m_readTimeout);
    if (count < 0)
    {
        CheckDeviceGone();
        return false;
    }
    if (m_trace != nullptr)
        m_trace->Received(m_name, buffer, count, m_bitRate);
    if (received != nullptr)
        *received = count;
    return count == length;
}

int CComPort::ReadAvailable(void* buffer, int length, int timeoutMs)
{
    if (!IsOpen() || length < 0 || (buffer == nullptr && length > 0) || !SetReadTimeout(timeoutMs))
        return -1;
    const int count = serial_platform::ReadWithin(m_handle, buffer, length, m_readTimeout);
    if (count < 0)
        CheckDeviceGone();
    if (m_trace != nullptr && count > 0)
        m_trace->Received(m_name, buffer, count, m_bitRate);
    return count;
}

int CComPort::BytesWaiting() const
{
    if (!IsOpen())
        return 0;
    const int count = serial_platform::BytesWaiting(m_handle);
    return count > 0 ? count : 0;
}

// The bytes read are consumed even when they differ from the expected ones, so a caller cannot
// read them again.
bool CComPort::Expect(const void* expected, int length, int timeoutMs)
{
    if (length < 0 || (expected == nullptr && length > 0))
        return false;
    std::vector<unsigned char> scratch(static_cast<size_t>(length));
    if (!Read(scratch.data(), length, nullptr, timeoutMs))
        return false;
    const unsigned char* wanted = static_cast<const unsigned char*>(expected);
    return std::equal(scratch.begin(), scratch.end(), wanted);
}

bool CComPort::ExpectByte(unsigned char value, int timeoutMs)
{
    return Expect(&value, 1, timeoutMs);
}

bool CComPort::Purge()
{
    if (!IsOpen())
        return false;
    if (m_trace != nullptr)
        m_trace->Purged(m_name, true);
    m_lineFreeAt = std::min(m_lineFreeAt, Clock::now());
    return serial_platform::DiscardBuffers(m_handle);
}

bool CComPort::PurgeInput()
{
    if (!IsOpen())
        return false;
    if (m_trace != nullptr)
        m_trace->Purged(m_name, false);
    return serial_platform::DiscardInput(m_handle);
}

bool CComPort::SetBreak()
{
    if (!IsOpen())
        return false;
    if (m_trace != nullptr)
        m_trace->Break(m_name, true);
    return serial_platform::SetBreakState(m_handle, true);
}

bool CComPort::ClearBreak()
{
    if (!IsOpen())
        return false;
    if (m_trace != nullptr)
        m_trace->Break(m_name, false);
    return serial_platform::SetBreakState(m_handle, false);
}

bool CComPort::SendBreak(int ms)
{
    const bool set = SetBreak();
    // wxMilliSleep takes an unsigned value, so a negative ms passed on would become an enormous
    // pause.
    wxMilliSleep(ms > 0 ? ms : 0);
    const bool cleared = ClearBreak();
    return set && cleared;
}

bool CComPort::SendCommand(const wxString& text, bool leadingCr, bool trailingCr)
{
    // Built whole and sent with a single Write: "ver" with both flags set goes out as 0D 76 65 72
    // 0D.
    std::vector<unsigned char> bytes;
    bytes.reserve(text.length() + 2);
    if (leadingCr)
        bytes.push_back(CR);
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it)
    {
        const wxUniChar::value_type code = (*it).GetValue();
        bytes.push_back(code < 0x80 ? static_cast<unsigned char>(code) : NON_ASCII_REPLACEMENT);
    }
    if (trailingCr)
        bytes.push_back(CR);
    return Write(bytes.data(), static_cast<int>(bytes.size()));
}

bool CComPort::ReadLine(wxString& line, int timeoutMs)
{
    return ReadLineFromNow(line, timeoutMs > 0 ? MillisecondsUntil(AnswerDeadline(timeoutMs)) : 0);
}

bool CComPort::ReadLineFromNow(wxString& line, int timeoutMs)
{
    const Clock::time_point start = Clock::now();
    line.clear();
    // Bytes of the line past LINE_LENGTH_MAX, counted and dropped.
    size_t dropped = 0;
    auto refused = [&] {
        if (dropped > 0)
            wxLogMessage("%s: refused a line of %zu bytes or more from the unit, longer than the %zu taken: %s...",
                         m_name, line.length() + dropped, LINE_LENGTH_MAX, EscapeOutsideText(line.Left(48)));
        return false;
    };
    // Once the time is used up, only the bytes that had arrived by then may still complete
    // the line; a unit that streams without line ends cannot hold the reader past that.
    int lateBytes = -1;
    for (;;)
    {
        const long long elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        long long left = timeoutMs - elapsed;
        if (left <= 0)
        {
            if (lateBytes < 0)
                lateBytes = IsOpen() ? serial_platform::BytesWaiting(m_handle) : 0;
            if (lateBytes <= 0)
                return refused();
            --lateBytes;
            left = 0;
        }
        unsigned char byte = 0;
        if (!ReadFromNow(&byte, 1, nullptr, static_cast<int>(left)))
            return refused();
        if (byte == CR || byte == LF)
        {
            if (dropped > 0)
                return refused();
            if (!line.empty())
                return true;
            continue;
        }
        if (line.length() < LINE_LENGTH_MAX)
            line += wxUniChar(static_cast<unsigned int>(byte));
        else
            ++dropped;
    }
}

bool CComPort::WaitForLine(wxString& line, const wxString& pattern, bool ignoreCase, int timeoutMs,
                           const std::function<void(const wxString&)>& otherLine)
{
    line.clear();
    wxRegEx reply;
    if (!CompileReplyPattern(reply, pattern, ignoreCase))
        return false;
    const unsigned long long asked = m_bytesWritten;
    CReplyWait wait(timeoutMs, timeoutMs > 0 ? AnswerStart() : Clock::now());
    for (;;)
    {
        if (!ReadLineFromNow(line, wait.MillisecondsLeft()))
            return false;
        if (reply.Matches(line))
        {
            Answered(asked);
            return true;
        }
        if (otherLine)
            otherLine(line);
        if (wait.CapReached())
        {
            // Not a fragment of the answer: nothing for the caller to take.
            line.clear();
            return false;
        }
        wait.NextLine();
    }
}

bool CComPort::WaitFor(const wxString& pattern, bool ignoreCase, int timeoutMs)
{
    wxString line;
    return WaitForLine(line, pattern, ignoreCase, timeoutMs);
}

CReplyWait::CReplyWait(int lineTimeoutMs, Clock::time_point start)
    : m_lineTimeoutMs(std::max(lineTimeoutMs, 0)), m_start(start)
{
    m_lineDeadline = start + std::chrono::milliseconds(m_lineTimeoutMs);
    m_cap = start + std::chrono::milliseconds(static_cast<long long>(m_lineTimeoutMs) * REPLY_WAIT_CAP_FACTOR);
}

void CReplyWait::NextLine()
{
    m_lineDeadline =
        std::min(std::max(Clock::now(), m_start) + std::chrono::milliseconds(m_lineTimeoutMs), m_cap);
}

int CReplyWait::MillisecondsLeft() const
{
    // Fractions are cut off, so less than a millisecond left gives 0 and ReadLine then takes only
    // bytes already waiting.
    const long long left =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::min(m_lineDeadline, m_cap) - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool CReplyWait::CapReached() const
{
    // For a time of 0 the cap equals the start; without the first test WaitForLine would give up
    // after one unmatched line, though more may be waiting.
    return m_lineTimeoutMs > 0 && Clock::now() >= m_cap;
}

bool CompileReplyPattern(wxRegEx& regex, const wxString& pattern, bool ignoreCase)
{
    // Silences logging until it goes out of scope, so it must be declared before Compile runs.
    wxLogNull quiet;
    return regex.Compile(pattern, wxRE_EXTENDED | wxRE_NOSUB | (ignoreCase ? wxRE_ICASE : 0));
}
