/*
 * Keeps the simulated unit's flash contents in a single state file between runs. SaveState writes
 * a magic line and then named sections, each a text header with a byte count followed by that many
 * raw bytes; LoadState walks the same sections back into a fresh model. Metadata and settings
 * travel as text lines, the flash images as plain bytes, so the writer and reader helpers must
 * stay matched in pairs.
 */
#include "Flash.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

const char* kStateMagic = "K3XX-SIM-STATE 1";
// Indexed by module number, and also part of the saved "version." keys: after renaming an entry,
// versions in older state files would load as empty.
const char* kModuleNames[kModuleCount] = {"main", "dsp", "gx40", "gx40b"};

std::string TextLines(const std::map<std::string, std::string>& pairs)
{
    std::string text;
    for (const auto& [key, value] : pairs)
        text += key + "=" + value + "\n";
    return text;
}

std::map<std::string, std::string> ParseLines(const std::string& text)
{
    std::map<std::string, std::string> pairs;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first "=" splits, so "build=a=b" gives the key "build" and the value "a=b". A
        // line without one is dropped, and a repeated key keeps its last value.
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            pairs[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return pairs;
}

// The settings section: one line per setting, as the unit sends it (key=value, or the bare key),
// each ended by LF. A value never holds CR or LF, so every other byte (NUL and ESC included) is
// kept as it is. A line without "=" is a bare one; state files from before bare lines never hold
// such a line.
std::string SettingsText(const SettingStore& settings)
{
    std::string text;
    for (const auto& [key, value] : settings)
        text += SettingLine(key, value) + "\n";
    return text;
}

SettingStore ParseSettings(const std::string& text)
{
    SettingStore settings;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            // A bare "A" is stored as nullopt while "A=" is stored as an empty value, so the two
            // stay distinct.
            if (!line.empty())
                settings[line] = std::nullopt;
        } else {
            settings[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return settings;
}

void WriteSection(std::ofstream& out, const std::string& name, const void* data, size_t size)
{
    // No separator follows the data: the next header starts right after the last byte, so the
    // count must be exact.
    out << name << " " << size << "\n";
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace

uint32_t FlashModel::ConfigWord() const
{
    const uint8_t* p = main.data() + kMainConfigOffset;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Stores the most significant byte first, as ConfigWord reads it: 0x01020304 becomes 01 02 03 04,
// with shifts of 24, 16, 8 and 0.
void FlashModel::SetConfigWord(uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        main[kMainConfigOffset + i] = static_cast<uint8_t>(word >> (24 - 8 * i));
}

bool SaveState(const std::string& path, const FlashModel& flash)
{
    std::map<std::string, std::string> meta;
    meta["main.complete"] = flash.mainComplete ? "1" : "0";
    meta["build"] = flash.build;
    for (int m = 0; m < kModuleCount; ++m)
        meta[std::string("version.") + kModuleNames[m]] = flash.versionBeforeLoad[m];
    const std::string metaText = TextLines(meta);
    const std::string settingsText = SettingsText(flash.settings);

    // Written aside and renamed, so that a run killed while saving leaves the old state whole.
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << kStateMagic << "\n";
        WriteSection(out, "meta", metaText.data(), metaText.size());
        WriteSection(out, "settings", settingsText.data(), settingsText.size());
        WriteSection(out, "main", flash.main.data(), flash.main.size());
        WriteSection(out, "dsp-master", flash.dspMaster.data(), flash.dspMaster.size());
        WriteSection(out, "dsp-slave", flash.dspSlave.data(), flash.dspSlave.size());
        WriteSection(out, "gx40", flash.gx40.data(), flash.gx40.size());
        WriteSection(out, "gx40b", flash.gx40b.data(), flash.gx40b.size());
        // Flushing brings out a late write error, such as a full disk, before the rename can
        // replace the old state. The end of the block then closes the file.
        if (!out.flush())
            return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

bool LoadState(const std::string& path, FlashModel& flash)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != kStateMagic)
        return false;
    FlashModel loaded;
    std::string name;
    size_t size = 0;
    while (std::getline(in, line)) {
        std::istringstream header(line);
        // The size is checked before the buffer is allocated, so a damaged header cannot ask for
        // an arbitrary amount of memory.
        if (!(header >> name >> size) || size > 2 * kGx40bSize)
            return false;
        std::vector<uint8_t> data(size);
        if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size)))
            return false;
        std::string text(data.begin(), data.end());
        if (name == "meta") {
            auto meta = ParseLines(text);
            // A missing key reads as an empty string, so main counts as complete unless the file
            // says "0".
            loaded.mainComplete = meta["main.complete"] != "0";
            loaded.build = meta["build"];
            for (int m = 0; m < kModuleCount; ++m)
                loaded.versionBeforeLoad[m] = meta[std::string("version.") + kModuleNames[m]];
        } else if (name == "settings") {
            loaded.settings = ParseSettings(text);
        } else if (name == "main" && size == kMainSize) {
            // A main, gx40 or gx40b section of any other size ends in the last branch and fails
            // the load, while the DSP images may vary in length.
            loaded.main = data;
        } else if (name == "dsp-master") {
            loaded.dspMaster = data;
        } else if (name == "dsp-slave") {
            loaded.dspSlave = data;
        } else if (name == "gx40" && size == kGx40Size) {
            loaded.gx40 = data;
        } else if (name == "gx40b" && size == kGx40bSize) {
            loaded.gx40b = data;
        } else {
            return false;
        }
    }
    // The caller's model changes only here, so a failed load leaves it as it was. Sections absent
    // from the file keep the defaults of a new FlashModel.
    flash = std::move(loaded);
    return true;
}
