/*
 * Loads the manifest into memory with the full bytes of each file it names, then answers lookups
 * by scanning the entries in manifest order. Load has to come first, since Find and Match see only
 * what it has stored. Where two entries fit, the earlier line wins. The pointers handed out point
 * into the entry vector, so another Load may leave them dangling.
 */
#include "Manifest.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Flash.h"

bool Manifest::Load(const std::string& dir, std::string& message)
{
    std::ifstream in(dir + "/manifest.txt");
    if (!in) {
        message = "cannot read " + dir + "/manifest.txt";
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        ManifestEntry entry;
        std::string file;
        // A blank line yields no first word and is skipped just like a comment.
        if (!(words >> entry.kind) || entry.kind[0] == '#')
            continue;
        if (!(words >> entry.key >> file >> entry.version)) {
            message = "bad manifest line: " + line;
            return false;
        }
        std::ifstream data(dir + "/" + file, std::ios::binary);
        if (!data) {
            message = "cannot read " + dir + "/" + file;
            return false;
        }
        entry.content.assign(std::istreambuf_iterator<char>(data), std::istreambuf_iterator<char>());
        m_entries.push_back(std::move(entry));
    }
    return true;
}

const ManifestEntry* Manifest::Find(const std::string& kind, const std::string& key) const
{
    for (const auto& e : m_entries)
        if (e.kind == kind && e.key == key)
            return &e;
    return nullptr;
}

const ManifestEntry* Manifest::Match(const std::string& kind, const std::vector<uint8_t>& data) const
{
    for (const auto& e : m_entries) {
        if (e.kind != kind || e.content.size() != data.size())
            continue;
        if (kind != "mcu") {
            if (e.content == data)
                return &e;
            continue;
        }
        const size_t word = kMainConfigOffset;
        // The size test comes first: on a shorter image the length of the second comparison, size
        // - word - 4, would wrap around to a huge count.
        if (data.size() >= word + 4 && std::memcmp(e.content.data(), data.data(), word) == 0 &&
            std::memcmp(e.content.data() + word + 4, data.data() + word + 4, data.size() - word - 4) == 0)
            return &e;
    }
    return nullptr;
}
