#include "firmware/SRecordReader.h"

#include <cstring>

namespace
{

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char ToUpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Decodes the hexadecimal after the two type characters into a record and checks
// the record's own byte count and checksum. Returns the byte count, 0 if bad.
size_t DecodeRecord(const std::string& upper, uint8_t* record, size_t capacity)
{
    size_t n = DecodeHexText(upper.data() + 2, upper.size() - 2, record, capacity);
    if (n == 0)
        return 0;
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += record[i];
    if ((sum & 0xFF) != 0xFF || n != static_cast<size_t>(record[0]) + 1)
        return 0;
    return n;
}

} // namespace

size_t DecodeHexText(const char* text, size_t length, uint8_t* buffer, size_t capacity)
{
    if (length % 2 != 0 || length / 2 > capacity)
        return 0;
    for (size_t i = 0; i < length / 2; ++i)
    {
        int high = HexDigit(text[2 * i]);
        int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return 0;
        buffer[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return length / 2;
}

CSRecordReader::CSRecordReader(uint8_t* buffer, const MemoryRegion* regions, size_t count)
    : m_buffer(buffer), m_regions(regions), m_count(count), m_placed(false)
{
}

bool CSRecordReader::ReadLine(const std::string& line)
{
    // Lines are not trimmed: a record must start in the first column.
    if (line.size() < 2 || ToUpperAscii(line[0]) != 'S')
        return true;
    std::string upper(line);
    for (char& c : upper)
        c = ToUpperAscii(c);
    if (upper[1] == '2')
        return ReadS2(upper);
    if (upper[1] == '3')
        return !RejectS3(upper);
    // Header, 16-bit data (below any region of ours), count and termination records.
    return true;
}

bool CSRecordReader::ReadS2(const std::string& upper)
{
    uint8_t record[RECORD_CAPACITY];
    size_t n = DecodeRecord(upper, record, sizeof record);
    // Count, three address bytes and the checksum at least.
    if (n < 5)
        return false;
    uint32_t address = static_cast<uint32_t>(record[1]) << 16 | record[2] << 8 | record[3];
    uint64_t length = n - 5;
    uint64_t offset = 0;
    for (size_t k = 0; k < m_count; ++k)
    {
        const MemoryRegion& region = m_regions[k];
        if (region.start <= address && uint64_t(address) + length <= uint64_t(region.start) + region.size)
        {
            std::memcpy(m_buffer + offset + (address - region.start), record + 4, length);
            m_placed = m_placed || length > 0;
            return true;
        }
        offset += region.size;
    }
    return false;
}

// An S3 record (32-bit address) whose data would land in a region is data that the
// unit needs and that we would silently leave out: such a file is not loaded.
bool CSRecordReader::RejectS3(const std::string& upper) const
{
    uint8_t record[RECORD_CAPACITY];
    size_t n = DecodeRecord(upper, record, sizeof record);
    if (n <= 6)
        return false;
    uint64_t address = uint64_t(record[1]) << 24 | uint64_t(record[2]) << 16 | uint64_t(record[3]) << 8 | record[4];
    uint64_t end = address + (n - 6);
    for (size_t k = 0; k < m_count; ++k)
        if (address < uint64_t(m_regions[k].start) + m_regions[k].size && m_regions[k].start < end)
            return true;
    return false;
}
