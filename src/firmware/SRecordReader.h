// Motorola S-record text, read record by record into a load buffer that is laid out
// as a list of device memory regions. Only S2 records (24-bit address) carry the
// data of this product's images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct MemoryRegion
{
    uint32_t start; // device address
    uint32_t size;  // bytes
};

// Pairs of hexadecimal digits (upper case) into bytes. Returns the number of bytes,
// 0 when the text has an odd length, does not fit the capacity or holds another character.
size_t DecodeHexText(const char* text, size_t length, uint8_t* buffer, size_t capacity);

class CSRecordReader
{
public:
    // Lines longer than this cannot hold a record of ours.
    static constexpr size_t MAX_LINE = 1 << 20;
    static constexpr size_t RECORD_CAPACITY = 64;

    // buffer: the sum of the region sizes in bytes.
    CSRecordReader(uint8_t* buffer, const MemoryRegion* regions, size_t count);

    // One line as it stands in the file. False: the file is not a loadable image.
    bool ReadLine(const std::string& line);
    // After the last line: true when at least one data record was placed.
    bool Finish() const { return m_placed; }

private:
    bool ReadS2(const std::string& line);
    bool RejectS3(const std::string& line) const;

    uint8_t* m_buffer;
    const MemoryRegion* m_regions;
    size_t m_count;
    bool m_placed;
};
