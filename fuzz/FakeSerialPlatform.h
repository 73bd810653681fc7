// A serial device made of a fuzzer's input: what the unit "sends" is the input, read as fast as
// the port asks; what the loader writes is dropped. No read ever waits, so a reply that never
// completes ends the exchange at once instead of after its timeout.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fake_serial
{
// The bytes the next reads take, in order; the device keeps the pointer, not a copy. goneAtEnd: once
// they are all read, the next read finds the device gone (a unit that was unplugged), which ends
// at once the exchanges that otherwise wait out their time for a byte.
void Feed(const uint8_t* data, size_t size, bool goneAtEnd = false);
}
