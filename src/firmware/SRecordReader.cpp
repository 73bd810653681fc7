/*
 * Reads S-record text line by line into a caller-supplied load buffer and passes a final verdict
 * once the last line is in. ReadLine checks a line's form, byte count and checksum before it
 * decodes the address; S2 data then goes to PlaceS2, while other types are checked but not stored.
 * The line number, data record count, widest data type and end line carry over between calls, so
 * lines must arrive in file order. Finish belongs after the last accepted line.
 */
#include "firmware/SRecordReader.h"

#include "common/OutsideText.h"

#include <cstring>

namespace
{

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

char ToUpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The address bytes of each record type; 0 for S4, which the format leaves unused.
const unsigned ADDRESS_BYTES[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

bool IsData(int type)
{
    return type >= 1 && type <= 3;
}

bool IsCount(int type)
{
    return type == 5 || type == 6;
}

bool IsEnd(int type)
{
    return type >= 7;
}

// The end record of a file whose widest data records are of the given type.
int EndTypeFor(int dataType)
{
    // Holds for types 1 to 3 only: for S3, 10 - 3 = 7. With 0 (no data yet) it would give 10,
    // which is no record type, so the callers rule that out first.
    return 10 - dataType;
}

} // namespace

// Empty text gives 0 as well, just like a refusal. Bytes are written as they are decoded, so a bad
// character further on leaves the earlier ones in buffer.
size_t DecodeHexText(const char* text, size_t length, uint8_t* buffer, size_t capacity)
{
    if (length % 2 != 0 || length / 2 > capacity)
        return 0;
    for (size_t i = 0; i < length / 2; ++i)
    {
        const char high = text[2 * i];
        const char low = text[2 * i + 1];
        // HexDigit takes both cases; the comparison with the upper-case form is what refuses a to
        // f.
        if (ToUpperAscii(high) != high || ToUpperAscii(low) != low || HexDigit(high) < 0 || HexDigit(low) < 0)
            return 0;
        buffer[i] = static_cast<uint8_t>(HexDigit(high) << 4 | HexDigit(low));
    }
    return length / 2;
}

CSRecordReader::CSRecordReader(uint8_t* buffer, const MemoryRegion* regions, size_t count)
    : m_buffer(buffer), m_regions(regions), m_count(count)
{
}

// Returns false so that ReadLine can report and stop in one statement. m_line already includes the
// current line, so reported numbers start at 1.
bool CSRecordReader::Fault(const CUserText& reason)
{
    m_problem.line = m_line;
    m_problem.reason = reason;
    return false;
}

bool CSRecordReader::ReadLine(const std::string& line)
{
    ++m_line;
    // Lines are not trimmed: a record starts in the first column, and other lines carry none.
    if (line.empty() || ToUpperAscii(line[0]) != 'S')
        return true;
    // Only lines starting with S or s get this far, so blank lines and other text may still follow
    // the end record.
    if (m_endLine != 0)
        return Fault(FormatUserText("a record after the end record on line %zu.", m_endLine));
    if (line.size() > MAX_LINE)
        return Fault(FormatUserText("the record is %zu characters long, more than any S-record (%zu).", line.size(),
                                    MAX_LINE));
    if (line.size() < 2)
        return Fault(UserText("the record is cut short after its S."));
    const int type = line[1] >= '0' && line[1] <= '9' ? line[1] - '0' : -1;
    if (type < 0 || ADDRESS_BYTES[type] == 0)
        return Fault(FormatUserText("S%s is not a record type.", EscapeOutsideBytes(line.substr(1, 1))));
    for (size_t column = 2; column < line.size(); ++column)
        if (HexDigit(line[column]) < 0)
            return Fault(FormatUserText("the character in column %zu (%s) is not a hexadecimal digit.", column + 1,
                                        EscapeOutsideBytes(line.substr(column, 1))));
    const size_t digits = line.size() - 2;
    if (digits < 2)
        return Fault(UserText("the record is cut short: it has no byte count."));
    const size_t counted = static_cast<size_t>(HexDigit(line[2]) << 4 | HexDigit(line[3]));
    // The count byte does not count itself, hence the 1. S9030000FC has count 3, which calls for 2
    // * (1 + 3) = 8 digits, and the line has 10 - 2 = 8.
    const size_t wanted = 2 * (1 + counted);
    if (digits < wanted)
        return Fault(FormatUserText("the record is cut short: its byte count calls for %zu hexadecimal digits, "
                                    "the line has %zu.",
                                    wanted, digits));
    if (digits > wanted)
        return Fault(FormatUserText("the record runs on past its byte count: %zu hexadecimal digits where it calls "
                                    "for %zu.",
                                    digits, wanted));

    uint8_t record[1 + MAX_RECORD_BYTES];
    const size_t bytes = 1 + counted;
    unsigned sum = 0;
    for (size_t i = 0; i < bytes; ++i)
    {
        record[i] = static_cast<uint8_t>(HexDigit(line[2 + 2 * i]) << 4 | HexDigit(line[3 + 2 * i]));
        if (i + 1 < bytes)
            sum += record[i];
    }
    // The complement of the low byte of the sum over count, address and data: for S9030000FC the
    // sum is 03, its complement FC. A count of 0 fails here, as its only byte, 00, would have to
    // be FF.
    const unsigned checksum = ~sum & 0xFF;
    if (record[bytes - 1] != checksum)
        return Fault(FormatUserText("the checksum is %02X, the record's bytes call for %02X.",
                                    static_cast<unsigned>(record[bytes - 1]), checksum));

    const unsigned addressBytes = ADDRESS_BYTES[type];
    if (IsData(type) || type == 0)
    {
        // The added 1 is the checksum. This minimum keeps later subtractions from wrapping: an S2
        // record has bytes >= 5 for the bytes - 5 in PlaceS2, an S3 record bytes >= 6 for the
        // bytes - 6 below.
        if (counted < addressBytes + 1)
            return Fault(FormatUserText("an S%d record needs at least %u bytes after its byte count, this one has %zu.",
                                        type, addressBytes + 1, counted));
    }
    else if (counted != addressBytes + 1)
    {
        return Fault(FormatUserText("an S%d record takes %u bytes after its byte count, this one has %zu.", type,
                                    addressBytes + 1, counted));
    }
    uint64_t address = 0;
    for (unsigned i = 0; i < addressBytes; ++i)
        address = address << 8 | record[1 + i];

    if (IsData(type))
    {
        ++m_dataRecords;
        if (type > m_widestData)
            m_widestData = type;
    }
    if (type == 2)
        return PlaceS2(record, bytes);
    // S3 data that would land in a region is data the unit needs and that would be left out:
    // such a file is not loaded. S1 data lies below every region of ours and is not read.
    if (type == 3 && OverlapsRegion(address, address + (bytes - 6)))
    {
        m_elsewhere = true;
        return false;
    }
    if (IsCount(type) && address != m_dataRecords)
        return Fault(FormatUserText("the count record says %lu data records, the file has %lu before it.",
                                    static_cast<unsigned long>(address), static_cast<unsigned long>(m_dataRecords)));
    if (IsEnd(type))
    {
        // A file without data records may close with any end type here; Finish turns it down
        // because nothing was placed.
        if (m_widestData != 0 && type != EndTypeFor(m_widestData))
            return Fault(FormatUserText("S%d records end with an S%d record, not with S%d.", m_widestData,
                                        EndTypeFor(m_widestData), type));
        m_endLine = m_line;
    }
    return true;
}

// A record must lie whole within one region; one that runs across two neighbouring regions is
// refused. The buffer packs the regions without gaps, so offset adds up the sizes of those passed
// over: with regions of 0x100 and 0x200 bytes, a record 0x10 into the second lands at 0x110.
bool CSRecordReader::PlaceS2(const uint8_t* record, size_t bytes)
{
    const uint32_t address = static_cast<uint32_t>(record[1]) << 16 | record[2] << 8 | record[3];
    // The byte count, three address bytes and the checksum around the data.
    const uint64_t length = bytes - 5;
    uint64_t offset = 0;
    for (size_t k = 0; k < m_count; ++k)
    {
        const MemoryRegion& region = m_regions[k];
        if (region.start <= address && uint64_t(address) + length <= uint64_t(region.start) + region.size)
        {
            std::memcpy(m_buffer + offset + (address - region.start), record + 4, length);
            // An S2 record without data bytes can fit a region but places nothing, so it does not
            // satisfy Finish.
            m_placed = m_placed || length > 0;
            return true;
        }
        offset += region.size;
    }
    m_elsewhere = true;
    return false;
}

bool CSRecordReader::OverlapsRegion(uint64_t address, uint64_t end) const
{
    for (size_t k = 0; k < m_count; ++k)
        if (address < uint64_t(m_regions[k].start) + m_regions[k].size && m_regions[k].start < end)
            return true;
    return false;
}

bool CSRecordReader::Finish()
{
    // The order of the tests decides the reason given: a file that placed no data is reported as
    // lying elsewhere, even if its end record is missing too.
    if (!m_problem.empty() || m_elsewhere)
        return false;
    if (!m_placed)
    {
        m_elsewhere = true;
        return false;
    }
    if (m_endLine == 0)
    {
        m_problem.line = 0;
        m_problem.reason = FormatUserText("it has no end record (S%d) after its last line, %zu: the file is cut short, "
                                          "or it was written without one.",
                                          EndTypeFor(m_widestData), m_line);
        return false;
    }
    return true;
}
