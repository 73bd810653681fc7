// Firmware test data: files read back, pseudo-random bytes, S2 records, DSP text files, and tools of
// the build machine run from the shell.
#pragma once

#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> PseudoRandomBytes(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& b : bytes)
    {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// An S2 record line; checksumDelta spoils the checksum, countDelta the byte count.
inline std::string MakeS2(uint32_t address, const std::vector<uint8_t>& data, int checksumDelta = 0,
                          int countDelta = 0)
{
    std::vector<uint8_t> record;
    record.push_back(static_cast<uint8_t>(data.size() + 4 + countDelta));
    record.push_back(static_cast<uint8_t>(address >> 16));
    record.push_back(static_cast<uint8_t>(address >> 8));
    record.push_back(static_cast<uint8_t>(address));
    record.insert(record.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t b : record)
        sum += b;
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

// A main image (0x30000 bytes of memory from 0xD0000) as the S-record file "-mcu" takes it, 32
// bytes to a record, written into dir; its path.
inline std::string WriteMainImageRecords(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& image)
{
    std::string text = "S0030000FC\n";
    const size_t step = 32;
    for (size_t offset = 0; offset < image.size(); offset += step)
    {
        const auto begin = image.begin() + static_cast<std::ptrdiff_t>(offset);
        const auto end = image.begin() + static_cast<std::ptrdiff_t>(std::min(image.size(), offset + step));
        text += MakeS2(static_cast<uint32_t>(0xD0000 + offset), std::vector<uint8_t>(begin, end)) + "\n";
    }
    return dir.Write(name, text);
}

// The configuration word of a main image (most significant byte first, 40 bytes below its top).
inline void PutConfigWord(std::vector<uint8_t>& image, uint32_t word)
{
    const size_t at = image.size() - 40;
    for (int i = 0; i < 4; ++i)
        image[at + i] = static_cast<uint8_t>(word >> (24 - 8 * i));
}

// A DSP text file as the "-dsp" option takes it, written into dir: a header line, then a number, a
// comma and a comment per line; its path.
inline std::string WriteDspFile(const TempDir& dir, const std::string& name, const std::vector<uint32_t>& words)
{
    std::string text = "address,data\n";
    char line[32];
    for (uint32_t w : words)
    {
        std::snprintf(line, sizeof line, "0x%08X, // word\n", w);
        text += line;
    }
    return dir.Write(name, text);
}

// Runs a shell command line (tools we did not write); true on exit status 0.
inline bool RunCommand(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}
