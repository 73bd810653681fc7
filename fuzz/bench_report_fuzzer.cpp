// The bench report read back: any file is read without harm, and a record the bench appends to it
// (a unit that ended OK today, its serial number made of the input's last bytes) is found again by
// the next session, whatever the file held before it.
#include "flash/BenchReport.h"

#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

namespace
{
std::string Folder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/k3xx-fuzz-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            std::abort();
        return std::string(made);
    }();
    return folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wxLogNull quiet;
    if (size == 0)
        return 0;
    // The first byte: how many of the last bytes are the serial number (one character per byte, as
    // the unit's line reader makes them); the rest before them is the file.
    const size_t serialLength = std::min<size_t>(1 + data[0] % 16, size - 1);
    const std::string file(reinterpret_cast<const char*>(data) + 1, size - 1 - serialLength);
    wxString serial;
    for (size_t i = size - serialLength; i < size; ++i)
        serial += wxUniChar(static_cast<unsigned>(data[i]));
    const std::string path = Folder() + "/report.jsonl";
    {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr)
            std::abort();
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
    CBenchReport before(path);
    before.LoadedToday(serial);
    if (serial.empty())
        return 0;
    BenchRecord record;
    record.started = std::time(nullptr);
    record.unit.port = "/dev/ttyFUZZ";
    record.unit.found = true;
    record.unit.serial = serial;
    wxString reason;
    if (!before.Append(record, reason))
        std::abort();
    CBenchReport after(path);
    if (!after.LoadedToday(serial))
        std::abort();
    return 0;
}
