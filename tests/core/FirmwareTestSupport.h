// Helpers for the firmware tests: a private temporary folder, files, S2 records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Owns one folder for the life of the object and deletes it with its contents at the end. Copying
// is ruled out because two owners would both delete the same folder.
class CTempDir
{
public:
    CTempDir()
    {
#ifdef _WIN32
        // No mkdtemp on Windows: a name of our own under the user's temporary folder, taken
        // only if the folder did not exist yet.
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        // create_directory returns false for a folder that already exists, so the next attempt
        // tries another name; m_path stays empty until one was really created.
        for (unsigned attempt = 0; attempt < 1000 && m_path.empty(); ++attempt)
        {
            const std::filesystem::path candidate =
                base / ("k3xx_fw_" + std::to_string(std::rand()) + "_" + std::to_string(attempt));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error))
                m_path = candidate.generic_string();
        }
        EXPECT_FALSE(m_path.empty());
        if (m_path.empty())
            m_path = "/nonexistent";
#else
        // Must be a writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/k3xx_fw_XXXXXX";
        const char* dir = mkdtemp(pattern);
        EXPECT_NE(dir, nullptr);
        m_path = dir ? dir : "/nonexistent";
#endif
    }
    ~CTempDir()
    {
        // With an error code remove_all does not throw, which a destructor must not do.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    std::string Path(const std::string& name) const { return m_path + "/" + name; }

    std::string Write(const std::string& name, const std::string& content) const
    {
        std::string path = Path(name);
        // Binary mode keeps "\n" as one byte on Windows too, so file sizes are exact. The stream
        // closes on return, before the caller uses the path.
        std::ofstream out(path, std::ios::binary);
        out << content;
        return path;
    }

    std::string Write(const std::string& name, const std::vector<uint8_t>& content) const
    {
        return Write(name, std::string(content.begin(), content.end()));
    }

private:
    std::string m_path;
};

// A file that cannot be opened gives an empty vector, not an error.
inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The same seed gives the same bytes in each run, and a shorter count gives a prefix of a longer
// one.
inline std::vector<uint8_t> PseudoRandomBytes(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& b : bytes)
    {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// An S2 record line; checksumDelta spoils the checksum, countDelta the byte count.
inline std::string MakeS2(uint32_t address, const std::vector<uint8_t>& data, int checksumDelta = 0,
                          int countDelta = 0)
{
    std::vector<uint8_t> record;
    // The count covers three address bytes, the data and the checksum: 48 data bytes give 52,
    // written as 34.
    record.push_back(static_cast<uint8_t>(data.size() + 4 + countDelta));
    record.push_back(static_cast<uint8_t>(address >> 16));
    record.push_back(static_cast<uint8_t>(address >> 8));
    record.push_back(static_cast<uint8_t>(address));
    record.insert(record.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t b : record)
        sum += b;
    // The checksum is the inverted low byte of the sum. It is taken after countDelta was applied,
    // so a wrong count still comes with a matching checksum.
    record.push_back(static_cast<uint8_t>(~sum + checksumDelta));
    std::string line = "S2";
    char hex[3];
    for (uint8_t b : record)
    {
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line;
}

// Runs a shell command line (tools we did not write); true on exit status 0.
inline bool RunCommand(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}
