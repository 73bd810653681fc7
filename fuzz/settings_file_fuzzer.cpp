// Settings files and snapshots: any file is read without harm, and what the loader writes it reads
// back. The input is read as a settings file; then its pieces between 0 bytes, taken as key, value,
// key, value..., are written as a snapshot (those a unit can hold: a key without "=", CR or LF, a
// value without CR or LF), and the snapshot read back must give exactly them.
#include "settings/SettingsFile.h"
#include "settings/SettingsSnapshot.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
std::string Folder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/k3xx-fuzz-settings-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            std::abort();
        return std::string(made);
    }();
    return folder;
}

bool UnitCanHold(const std::string& key, const std::string& value)
{
    return !key.empty() && key.find_first_of("=\r\n") == std::string::npos &&
           value.find_first_of("\r\n") == std::string::npos && key.size() + 1 + value.size() <= SETTINGS_FILE_MAX_LINE;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wxLogNull quiet;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string file = Folder() + "/input.txt";
    {
        FILE* out = std::fopen(file.c_str(), "wb");
        if (out == nullptr)
            std::abort();
        std::fwrite(input.data(), 1, input.size(), out);
        std::fclose(out);
    }
    CUnitSettings::Values read;
    SettingsFileProblem problem;
    if (!ReadSettingsFile(file, read, problem) && problem.Describe().empty())
        std::abort(); // a refusal always says why

    CUnitSettings::Values written;
    size_t at = 0;
    while (at <= input.size())
    {
        const size_t keyEnd = std::min(input.find('\0', at), input.size());
        const size_t valueEnd = keyEnd < input.size() ? std::min(input.find('\0', keyEnd + 1), input.size()) : keyEnd;
        const std::string key = input.substr(at, keyEnd - at);
        const std::string value = keyEnd < input.size() ? input.substr(keyEnd + 1, valueEnd - keyEnd - 1) : "";
        if (UnitCanHold(key, value))
            written[key] = value;
        at = valueEnd + 1;
    }
    const std::string snapshot = Folder() + "/snapshot.txt";
    if (!WriteSettingsValues(written, snapshot))
        std::abort();
    CUnitSettings::Values back;
    if (!ReadSettingsFile(snapshot, back, problem))
        std::abort();
    if (back != written)
        std::abort();
    return 0;
}
