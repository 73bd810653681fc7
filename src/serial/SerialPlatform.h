// The operating system's side of a serial port: one thin call per thing CComPort asks of the
// device, each reporting failure plainly. SerialPlatformPosix.cpp maps them onto termios,
// SerialPlatformWin32.cpp onto CreateFileW, SetupComm, SetCommState, SetCommTimeouts, ReadFile,
// WriteFile, PurgeComm and SetCommBreak/ClearCommBreak.
#pragma once

#include <wx/string.h>

#include <cstdint>

namespace serial_platform
{
#ifdef _WIN32
// A Win32 HANDLE held as an integer, so that this header needs no <windows.h>;
// INVALID_HANDLE_VALUE is -1 as well.
using Handle = std::intptr_t;
#else
using Handle = int;
#endif
constexpr Handle NO_HANDLE = -1;

// Opens an existing device for reading and writing, held exclusively: a device that another
// program (or another handle of ours) holds fails to open. On failure returns NO_HANDLE and
// puts a short lower-case reason into reason; on POSIX errno then holds the cause (the port
// check tells a missing device, a refusal and a holder apart by it).
Handle OpenExclusive(const wxString& devicePath, wxString& reason);

// What a driver's latency setting was before RequestLowLatency changed it, to be put back when
// the port is closed. Held by value by whoever holds the handle.
struct LatencySetting
{
    // False when nothing was changed: the port offers no such setting, or had it already.
    bool changed = false;
    // The driver's port flags as they were found (Linux: serial_struct.flags).
    int originalFlags = 0;
};

// Asks the driver to hand received bytes on at once rather than gathering them, where the port
// offers it: an FTDI USB adapter otherwise holds a short reply for its latency timer (16 ms by
// default), which an exchange of many short lines pays on every line. On Linux this is the
// low-latency flag, which the ftdi_sio driver turns into a 1 ms latency timer. A port without the
// setting (a pseudo-terminal) is left as it is and the result says so; this is never an error.
LatencySetting RequestLowLatency(Handle handle);

// Puts back what RequestLowLatency changed, so that the port is left as it was found. Does
// nothing when nothing was changed, or when the device has gone.
void RestoreLatency(Handle handle, const LatencySetting& setting);

// Releases the device so that it can be opened again. False if the system reported an error
// while closing; the handle is gone either way.
bool CloseDevice(Handle handle);

// Asks for driver buffers of the given sizes. Drivers that size their buffers themselves
// take this as a hint.
bool RequestBufferSizes(Handle handle, int receiveBytes, int transmitBytes);

// Applies the unit link's line settings from nothing: the given bit rate, 8 data bits, no
// parity, 1 stop bit, raw binary data, no flow control, modem status ignored, DTR raised,
// RTS low. Modem-line requests that the device does not support (pseudo-terminals) are
// tolerated; anything else that fails makes the result false.
bool ApplyLineSettings(Handle handle, int bitRate);

// Changes only the bit rate, after the bytes already written have left.
bool ChangeBitRate(Handle handle, int bitRate);

// Reads up to length bytes. Waits until all have arrived or timeoutMs milliseconds have
// passed since the call, whichever comes first; 0 takes only what has already been received.
// Returns the number of bytes read, or -1 when the device failed or went away.
int ReadWithin(Handle handle, void* buffer, int length, int timeoutMs);

// How many received bytes the driver holds for reading now, or -1.
int BytesWaiting(Handle handle);

// How many written bytes the driver still holds to send now (TIOCOUTQ on POSIX, ClearCommError's
// cbOutQue on Windows), or -1. A pseudo-terminal keeps no queue of its own and says 0 however
// much its far end has not read yet; bytes in a USB adapter's own chip are not counted either.
int BytesQueuedToSend(Handle handle);

// What one WriteWithin did: how many bytes the driver took (the first ones, in order), and,
// when it did not take them all, why not.
struct WriteOutcome
{
    int written = 0;
    // Empty when every byte was taken; else a short lower-case reason (the system's error text,
    // or that the time ran out).
    wxString failure;
};

// Waits until the driver has taken all bytes or timeoutMs milliseconds have passed since the
// call; true only if every byte was taken in time. False as well when the device failed or
// went away. outcome (when given) gets what was taken and why the rest was not.
bool WriteWithin(Handle handle, const void* data, int length, int timeoutMs, WriteOutcome* outcome = nullptr);

// Drops everything in the receive and transmit buffers.
bool DiscardBuffers(Handle handle);

// Drops what was received and not yet read; bytes written and not yet sent still go out.
bool DiscardInput(Handle handle);

// Puts the transmit line into the break state (on) or ends it (off).
bool SetBreakState(Handle handle, bool on);

// After a read or write failed: whether the device itself has gone (a USB adapter pulled, the far
// end of a pseudo-terminal closed), as opposed to a timeout or a peer that stopped reading. Such a
// handle never works again; only a new open of the device, once it is back, does.
bool DeviceGone(Handle handle);
}
