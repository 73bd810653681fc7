// The firmware manifest: which flash contents are which version.
// Lines "kind key file version"; '#' starts a comment line; file names relative to the manifest.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ManifestEntry {
    std::string kind;     // mcu, gx40, gx40b, dsp-master, dsp-slave, loader, boot-stage1
    std::string key;
    std::string version;  // "-" where none applies
    std::vector<uint8_t> content;
};

class Manifest {
public:
    // Reads dir/manifest.txt and every file it names; false (with a message) if any is unreadable.
    bool Load(const std::string& dir, std::string& message);

    const ManifestEntry* Find(const std::string& kind, const std::string& key) const;
    // The entry of this kind whose content equals data; for mcu images the configuration word at
    // 0x2FFD8 is not compared, since the loader stamps it.
    const ManifestEntry* Match(const std::string& kind, const std::vector<uint8_t>& data) const;

private:
    std::vector<ManifestEntry> m_entries;
};
