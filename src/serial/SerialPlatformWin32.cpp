// Serial ports through the Windows communications functions. Every handle is opened without
// overlapped I/O; reads and writes block in the driver for at most the time that the driver
// timeouts set just before each call allow.
#include "serial/SerialPlatform.h"
#include "serial/SerialWin32.h"

#include <chrono>
#include <climits>

namespace serial_win32
{
DCB LineSettings(int bitRate)
{
    DCB settings;
    ZeroMemory(&settings, sizeof settings);
    settings.DCBlength = sizeof settings;
    settings.BaudRate = static_cast<DWORD>(bitRate);
    settings.fBinary = TRUE;
    settings.fDtrControl = DTR_CONTROL_ENABLE;
    settings.fRtsControl = RTS_CONTROL_DISABLE;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    // Software flow control is off, but the driver refuses settings whose XON and XOFF
    // characters are the same, so they keep their usual values.
    settings.XonChar = 0x11;
    settings.XoffChar = 0x13;
    return settings;
}

COMMTIMEOUTS ReadTimeouts(int ms)
{
    COMMTIMEOUTS timeouts;
    ZeroMemory(&timeouts, sizeof timeouts);
    if (ms > 0)
        timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(ms);
    else
        timeouts.ReadIntervalTimeout = MAXDWORD; // return at once with what is buffered
    return timeouts;
}

COMMTIMEOUTS WriteTimeouts(int ms)
{
    COMMTIMEOUTS timeouts;
    ZeroMemory(&timeouts, sizeof timeouts);
    // A constant of 0 would mean no timeout at all.
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(ms > 0 ? ms : 1);
    timeouts.ReadIntervalTimeout = MAXDWORD;
    return timeouts;
}

DWORD MillisecondsLeft(long long leftMicroseconds)
{
    if (leftMicroseconds <= 0)
        return 0;
    const long long ms = (leftMicroseconds + 999) / 1000;
    // MAXDWORD has a meaning of its own in the timeout fields.
    return ms >= static_cast<long long>(MAXDWORD) ? MAXDWORD - 1 : static_cast<DWORD>(ms);
}

bool IsNoSuchPortError(DWORD error)
{
    switch (error)
    {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DEV_NOT_EXIST:
        return true;
    default:
        break;
    }
    return false;
}

bool IsPortInUseError(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_BUSY;
}

wxString DescribeOpenError(DWORD error)
{
    if (IsNoSuchPortError(error))
        return "no such port; Device Manager lists the machine's ports under Ports (COM & LPT)";
    if (IsPortInUseError(error))
        return "the port is in use by another program; close that program and try again";
    switch (error)
    {
    case ERROR_GEN_FAILURE:
    case ERROR_SEM_TIMEOUT:
    case ERROR_NOT_READY:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
        return "the port's device does not answer; unplug the serial adapter and plug it in again";
    default:
        break;
    }
    return SystemErrorText(error);
}

wxString SystemErrorText(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    wxString reason;
    if (length > 0 && text != nullptr)
        reason = wxString(text, length);
    if (text != nullptr)
        LocalFree(text);
    reason.Trim().Trim(false);
    if (reason.EndsWith("."))
        reason.RemoveLast();
    if (reason.empty())
        return wxString::Format("system error %lu", static_cast<unsigned long>(error));
    return wxString::Format("system error %lu: %s", static_cast<unsigned long>(error), reason.Lower());
}
}

namespace serial_platform
{
namespace
{
using Clock = std::chrono::steady_clock;

HANDLE ToWin32(Handle handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

long long MicrosecondsUntil(Clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
}

// A port whose device has gone (a USB adapter pulled) fails this at once.
bool DeviceStillThere(HANDLE port)
{
    DWORD errors = 0;
    COMSTAT status;
    return ClearCommError(port, &errors, &status) != FALSE;
}

// On a timeout the driver either completes the call with fewer bytes or fails it with
// ERROR_TIMEOUT; only other failures are failures of the device.
bool TransferFailed(BOOL result)
{
    return result == FALSE && GetLastError() != ERROR_TIMEOUT;
}
}

Handle OpenExclusive(const wxString& devicePath, wxString& reason)
{
    // No sharing: a port that another program holds fails to open, and so does a second
    // handle of ours.
    const HANDLE port = CreateFileW(devicePath.wc_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE)
    {
        reason = serial_win32::DescribeOpenError(GetLastError());
        return NO_HANDLE;
    }
    DCB current;
    ZeroMemory(&current, sizeof current);
    current.DCBlength = sizeof current;
    if (GetFileType(port) != FILE_TYPE_CHAR || !GetCommState(port, &current))
    {
        CloseHandle(port);
        reason = "not a serial port";
        return NO_HANDLE;
    }
    return reinterpret_cast<Handle>(port);
}

// An FTDI adapter's latency timer is a setting of its Windows driver (the port's Advanced
// properties in the Device Manager), with no call for a program to change it for a while:
// the port is left as the user set it.
LatencySetting RequestLowLatency(Handle handle)
{
    (void)handle;
    return LatencySetting();
}

void RestoreLatency(Handle handle, const LatencySetting& setting)
{
    (void)handle;
    (void)setting;
}

bool CloseDevice(Handle handle)
{
    return CloseHandle(ToWin32(handle)) != FALSE;
}

bool RequestBufferSizes(Handle handle, int receiveBytes, int transmitBytes)
{
    return SetupComm(ToWin32(handle), static_cast<DWORD>(receiveBytes), static_cast<DWORD>(transmitBytes)) != FALSE;
}

bool ApplyLineSettings(Handle handle, int bitRate)
{
    DCB settings = serial_win32::LineSettings(bitRate);
    return SetCommState(ToWin32(handle), &settings) != FALSE;
}

bool ChangeBitRate(Handle handle, int bitRate)
{
    const HANDLE port = ToWin32(handle);
    // Bytes still in the transmitter go out at the old rate, not garbled.
    FlushFileBuffers(port);
    DCB settings;
    ZeroMemory(&settings, sizeof settings);
    settings.DCBlength = sizeof settings;
    if (!GetCommState(port, &settings))
        return false;
    settings.BaudRate = static_cast<DWORD>(bitRate);
    return SetCommState(port, &settings) != FALSE;
}

int ReadWithin(Handle handle, void* buffer, int length, int timeoutMs)
{
    const HANDLE port = ToWin32(handle);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    if (!DeviceStillThere(port))
        return -1;
    int received = 0;
    do
    {
        // The first call gets the whole time; later ones what is left of it, should a driver
        // come back early.
        const DWORD leftMs = serial_win32::MillisecondsLeft(MicrosecondsUntil(deadline));
        if (timeoutMs > 0 && leftMs == 0)
            break;
        COMMTIMEOUTS timeouts = serial_win32::ReadTimeouts(static_cast<int>(leftMs));
        if (!SetCommTimeouts(port, &timeouts))
            return -1;
        DWORD count = 0;
        const BOOL result = ReadFile(port, bytes + received, static_cast<DWORD>(length - received), &count, nullptr);
        if (TransferFailed(result))
            return -1;
        received += static_cast<int>(count);
        if (count == 0 && received < length && MicrosecondsUntil(deadline) > 1000)
        {
            // Back early with nothing: a driver whose device has gone does this on every call.
            if (!DeviceStillThere(port))
                return -1;
            Sleep(1);
        }
    } while (timeoutMs > 0 && received < length);
    return received;
}

int BytesWaiting(Handle handle)
{
    DWORD errors = 0;
    COMSTAT status;
    if (!ClearCommError(ToWin32(handle), &errors, &status))
        return -1;
    return status.cbInQue > static_cast<DWORD>(INT_MAX) ? INT_MAX : static_cast<int>(status.cbInQue);
}

int BytesQueuedToSend(Handle handle)
{
    DWORD errors = 0;
    COMSTAT status;
    if (!ClearCommError(ToWin32(handle), &errors, &status))
        return -1;
    return status.cbOutQue > static_cast<DWORD>(INT_MAX) ? INT_MAX : static_cast<int>(status.cbOutQue);
}

bool WriteWithin(Handle handle, const void* data, int length, int timeoutMs, WriteOutcome* outcome)
{
    const HANDLE port = ToWin32(handle);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    int written = 0;
    const auto stop = [&](const wxString& failure) {
        if (outcome != nullptr)
        {
            outcome->written = written;
            outcome->failure = failure;
        }
        return failure.empty();
    };
    while (written < length)
    {
        const DWORD leftMs = serial_win32::MillisecondsLeft(MicrosecondsUntil(deadline));
        if (leftMs == 0)
            return stop(wxString::Format("timed out after %d ms", timeoutMs));
        COMMTIMEOUTS timeouts = serial_win32::WriteTimeouts(static_cast<int>(leftMs));
        if (!SetCommTimeouts(port, &timeouts))
            return stop(serial_win32::SystemErrorText(GetLastError()));
        DWORD count = 0;
        const BOOL result = WriteFile(port, bytes + written, static_cast<DWORD>(length - written), &count, nullptr);
        if (TransferFailed(result))
            return stop(serial_win32::SystemErrorText(GetLastError()));
        written += static_cast<int>(count);
        if (TransferFailed(result))
            return outcome(false);
        if (count == 0 && written < length && !DeviceStillThere(port))
            return stop(serial_win32::SystemErrorText(GetLastError()));
    }
    return stop(wxString());
}

bool DiscardBuffers(Handle handle)
{
    return PurgeComm(ToWin32(handle), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR) != FALSE;
}

bool DiscardInput(Handle handle)
{
    return PurgeComm(ToWin32(handle), PURGE_RXABORT | PURGE_RXCLEAR) != FALSE;
}

bool SetBreakState(Handle handle, bool on)
{
    const HANDLE port = ToWin32(handle);
    return (on ? SetCommBreak(port) : ClearCommBreak(port)) != FALSE;
}

bool DeviceGone(Handle handle)
{
    if (DeviceStillThere(ToWin32(handle)))
        return false;
    // What the USB serial drivers answer on a handle whose device was removed.
    switch (GetLastError())
    {
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_ACCESS_DENIED:
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
        return true;
    default:
        return false;
    }
}
}
