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
};
FakeDevice device;
}

namespace fake_serial
{
void Feed(const uint8_t* data, size_t size)
{
    device = FakeDevice{data, size, 0};
}
}

namespace serial_platform
{
Handle OpenExclusive(const wxString&, wxString&)
{
    return 3;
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
    const size_t count = std::min(static_cast<size_t>(length), device.size - device.at);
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
        outcome->written = length;
        outcome->failure.clear();
    }
    return true;
}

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
}
