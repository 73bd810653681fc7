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

// A write may have to wait for bytes queued before it (a UART driver holds about 4 KB) and
// for a peer that reads late; beyond that, a write that has not gone out at the line's own
// pace plus half again and a second is a peer that stopped reading, not a slow line.
const int BITS_PER_BYTE = 10;
const long long QUEUED_AHEAD_BYTES = 4096;
const int WRITE_MARGIN_MS = 1000;

int WriteDeadlineMs(int length, int bitRate)
{
    const long long lineMs = ((length + QUEUED_AHEAD_BYTES) * BITS_PER_BYTE * 1000 + bitRate - 1) / bitRate;
    const long long deadline = lineMs + lineMs / 2 + WRITE_MARGIN_MS;
    return deadline > INT_MAX ? INT_MAX : static_cast<int>(deadline);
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
    if (m_trace != nullptr)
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
    m_readTimeout = ms;
    return true;
}

bool CComPort::Write(const void* data, int length)
{
    if (!IsOpen() || length < 0 || (data == nullptr && length > 0))
        return false;
    if (m_bitRate <= 0)
        return false;
    if (m_trace != nullptr)
        m_trace->Sent(m_name, data, length, m_bitRate);
    if (serial_platform::WriteWithin(m_handle, data, length, WriteDeadlineMs(length, m_bitRate)))
        return true;
    CheckDeviceGone();
    return false;
}

void CComPort::CheckDeviceGone()
{
    if (m_lost || !IsOpen() || !serial_platform::DeviceGone(m_handle))
        return;
    wxLogMessage("port lost: %s", m_name);
    m_lost = true;
}

bool CComPort::WriteByte(unsigned char value)
{
    return Write(&value, 1);
}

bool CComPort::Read(void* buffer, int length, int* received, int timeoutMs)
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
    wxMilliSleep(ms > 0 ? ms : 0);
    const bool cleared = ClearBreak();
    return set && cleared;
}

bool CComPort::SendCommand(const wxString& text, bool leadingCr, bool trailingCr)
{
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
    using Clock = std::chrono::steady_clock;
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
        if (!Read(&byte, 1, nullptr, static_cast<int>(left)))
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
    CReplyWait wait(timeoutMs);
    for (;;)
    {
        if (!ReadLine(line, wait.MillisecondsLeft()))
            return false;
        if (reply.Matches(line))
            return true;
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

CReplyWait::CReplyWait(int lineTimeoutMs) : m_lineTimeoutMs(std::max(lineTimeoutMs, 0))
{
    const Clock::time_point start = Clock::now();
    m_lineDeadline = start + std::chrono::milliseconds(m_lineTimeoutMs);
    m_cap = start + std::chrono::milliseconds(static_cast<long long>(m_lineTimeoutMs) * REPLY_WAIT_CAP_FACTOR);
}

void CReplyWait::NextLine()
{
    m_lineDeadline = std::min(Clock::now() + std::chrono::milliseconds(m_lineTimeoutMs), m_cap);
}

int CReplyWait::MillisecondsLeft() const
{
    const long long left =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::min(m_lineDeadline, m_cap) - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool CReplyWait::CapReached() const
{
    return m_lineTimeoutMs > 0 && Clock::now() >= m_cap;
}

bool CompileReplyPattern(wxRegEx& regex, const wxString& pattern, bool ignoreCase)
{
    wxLogNull quiet;
    return regex.Compile(pattern, wxRE_EXTENDED | wxRE_NOSUB | (ignoreCase ? wxRE_ICASE : 0));
}
