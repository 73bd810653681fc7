// Firmware test data: files read back, pseudo-random bytes, S2 records, DSP text files, and tools of
// the build machine run from the shell.
#pragma once

#include "TempDir.h"

#include "firmware/FirmwareData.h"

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

// The end record of a file of S2 records.
const char* const S2_END_RECORD = "S804000000FB";

// S2 records of content from address on, perLine bytes to a line, each line ended by "\n"; the end
// record after them when asked.
inline std::string MakeS2Lines(uint32_t address, const std::vector<uint8_t>& content, size_t perLine = 32,
                               bool endRecord = true)
{
    std::string text;
    for (size_t offset = 0; offset < content.size(); offset += perLine)
    {
        const size_t length = std::min(perLine, content.size() - offset);
        text += MakeS2(address + static_cast<uint32_t>(offset),
                       std::vector<uint8_t>(content.begin() + offset, content.begin() + offset + length)) +
                "\n";
    }
    return endRecord ? text + S2_END_RECORD + "\n" : text;
}

// The main MCU's vector table, the last 40 bytes of its memory (0FFFD8h on): the configuration word
// left erased, this loader's ID code and a reset vector to 0D0000h, as a main file must carry them.
const uint32_t MAIN_VECTOR_TABLE = 0xFFFD8;
inline std::vector<uint8_t> MainVectorTable()
{
    std::vector<uint8_t> table(40, 0xFF);
    const uint32_t idAt[7] = {0xFFFDF, 0xFFFE3, 0xFFFEB, 0xFFFEF, 0xFFFF3, 0xFFFF7, 0xFFFFB};
    for (int i = 0; i < 7; ++i)
        table[idAt[i] - MAIN_VECTOR_TABLE] = ID_CHECK_COMMAND[5 + i];
    table[0xFFFFC - MAIN_VECTOR_TABLE] = 0x00;
    table[0xFFFFD - MAIN_VECTOR_TABLE] = 0x00;
    table[0xFFFFE - MAIN_VECTOR_TABLE] = 0x0D;
    return table;
}

// A whole main image (0D0000h to 0FFFFFh) of pseudo-random bytes with the vector table a file needs.
inline std::vector<uint8_t> LoadableMainImage(uint32_t seed)
{
    std::vector<uint8_t> image = PseudoRandomBytes(MCU_IMAGE_SIZE, seed);
    const std::vector<uint8_t> table = MainVectorTable();
    std::copy(table.begin(), table.end(), image.end() - static_cast<long>(table.size()));
    return image;
}

// What closes a main file of a few records: the vector table's record and the end record.
inline std::string MainFileEnd()
{
    return MakeS2(MAIN_VECTOR_TABLE, MainVectorTable()) + "\n" + S2_END_RECORD + "\n";
}

// A main image (0x30000 bytes of memory from 0xD0000) as the S-record file "-mcu" takes it, 32
// bytes to a record and the end record, written into dir; its path.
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
    return dir.Write(name, text + S2_END_RECORD + "\n");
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
