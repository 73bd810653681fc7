/*
 * Stands in for the serial layer with one block of memory, so port code runs without a device.
 * Feed resets a single shared state, ReadWithin advances through it, and the write and device-gone
 * calls answer from it.
 */
#include "FakeSerialPlatform.h"

#include "serial/SerialPlatform.h"

#include <algorithm>
#include <cstring>

namespace
{
// One device per fuzzing process, as the fuzzer's entry point gives one input at a time.
struct FakeDevice
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    bool goneAtEnd = false;
    bool gone = false;
};
FakeDevice device;
}

namespace fake_serial
{
void Feed(const uint8_t* data, size_t size, bool goneAtEnd)
{
    // Replacing the whole state also clears gone, so one input's unplugging cannot carry into the
    // next.
    device = FakeDevice{data, size, 0, goneAtEnd, false};
}
}

namespace serial_platform
{
Handle OpenExclusive(const wxString&, wxString&)
{
    return 3;
}

LatencySetting RequestLowLatency(Handle)
{
    return LatencySetting();
}

void RestoreLatency(Handle, const LatencySetting&)
{
}

bool CloseDevice(Handle)
{
    return true;
}

bool RequestBufferSizes(Handle, int, int)
{
    return true;
}

bool ApplyLineSettings(Handle, int)
{
    return true;
}

bool ChangeBitRate(Handle, int)
{
    return true;
}

int ReadWithin(Handle, void* buffer, int length, int)
{
    // With 5 bytes fed and goneAtEnd set, a read of 8 returns 5 and the next returns -1; without
    // goneAtEnd it returns 0.
    if (device.goneAtEnd && device.at == device.size && length > 0)
    {
        device.gone = true;
        return -1;
    }
    const size_t count = std::min(static_cast<size_t>(length), device.size - device.at);
    // An empty input may come with a null pointer, which memcpy must not get.
    if (count > 0)
        std::memcpy(buffer, device.data + device.at, count);
    device.at += count;
    return static_cast<int>(count);
}

int BytesWaiting(Handle)
{
    return static_cast<int>(device.size - device.at);
}

int BytesQueuedToSend(Handle)
{
    return 0;
}

bool WriteWithin(Handle, const void*, int length, int, WriteOutcome* outcome)
{
    if (outcome != nullptr)
    {
        outcome->written = device.gone ? 0 : length;
        outcome->failure.clear();
    }
    return !device.gone;
}

// Neither discard moves the read position, otherwise the first one would use up the remaining
// input.
bool DiscardBuffers(Handle)
{
    return true;
}

bool DiscardInput(Handle)
{
    return true;
}

bool SetBreakState(Handle, bool)
{
    return true;
}

// The input running out is a unit that fell silent, or with goneAtEnd one that was unplugged.
bool DeviceGone(Handle)
{
    return device.gone;
}
}
