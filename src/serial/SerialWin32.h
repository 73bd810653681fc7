// The parts of the Win32 serial layer that are arithmetic and words rather than system calls:
// the line settings, the driver timeouts for one read or write, and what a failed open means
// to the user. Kept apart so that they can be tested without a port.
#pragma once

#ifdef _WIN32

#include <wx/string.h>

#include <windows.h>

namespace serial_win32
{
// 8 data bits, no parity, 1 stop bit, binary, no flow control of either kind, modem status
// ignored, DTR raised, RTS low, no error character, no null stripping, no abort on error.
DCB LineSettings(int bitRate);

// Driver timeouts for one ReadFile that returns when all its bytes have arrived or ms have
// passed since it began (no timeout between bytes); 0 returns at once with what is buffered.
COMMTIMEOUTS ReadTimeouts(int ms);

// Driver timeouts for one WriteFile that may take at most ms (at least 1) to hand all its bytes
// to the driver.
COMMTIMEOUTS WriteTimeouts(int ms);

// Milliseconds left until a deadline, for the next call of a loop that may be woken early:
// 0 once it has passed, and never more than what one driver timeout can hold.
DWORD MillisecondsLeft(long long leftMicroseconds);

// Whether CreateFileW's error on a serial port means that there is no such port (no device of
// that name, or a name that cannot be one).
bool IsNoSuchPortError(DWORD error);

// Whether it means that another program holds the port.
bool IsPortInUseError(DWORD error);

// Why CreateFileW failed on a serial port, in words a Windows user can act on.
wxString DescribeOpenError(DWORD error);

// The system's own words for an error code, in lower case: "system error 22: the device does not
// recognize the command".
wxString SystemErrorText(DWORD error);
}

#endif
