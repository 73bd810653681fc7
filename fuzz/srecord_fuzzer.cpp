// S-record reader: no input may read or write outside the load buffer.
#include "FuzzInput.h"

#include "firmware/SRecordReader.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The main memory and a second, small region behind it in the buffer, so that
    // a region's offset in the buffer is exercised too.
    static const MemoryRegion regions[] = {{0xD0000, 0x30000}, {0x100, 0x40}};
    static std::vector<uint8_t> buffer(0x30000 + 0x40);
    CSRecordReader reader(buffer.data(), regions, 2);
    // A small line limit keeps the runs fast; the limit's own path is exercised as well.
    if (FeedLines(data, size, 4096, [&reader](const std::string& line) { return reader.ReadLine(line); }))
        reader.Finish();
    return 0;
}
