// DSP text reader: no crash or overrun, and the number parser agrees with the C
// library's strtoull on every text that the C notation allows.
#include "FuzzInput.h"

#include "firmware/DspTextReader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// What the C library makes of the text, limited to unsigned numbers without sign
// or blanks that make up the whole text and fit 32 bits.
bool ReferenceNumber(const std::string& text, uint32_t& value)
{
    if (text.empty() || text.size() != std::strlen(text.c_str()) || text[0] < '0' || text[0] > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long result = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || result > 0xFFFFFFFFull)
        return false;
    value = static_cast<uint32_t>(result);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CDspTextReader reader(1 << 18);
    FeedLines(data, size, 4096, [&reader](const std::string& line) { return reader.ReadLine(line); });

    if (size <= 40)
    {
        std::string text(reinterpret_cast<const char*>(data), size);
        uint32_t ours = 0;
        uint32_t reference = 0;
        bool parsed = ParseCNumber(text.data(), text.size(), ours);
        if (parsed != ReferenceNumber(text, reference) || (parsed && ours != reference))
            std::abort();
    }
    return 0;
}
