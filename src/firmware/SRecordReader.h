// Motorola S-record text, read record by record into a load buffer that is laid out as a list of
// device memory regions. Only S2 records (24-bit address) carry the data of this product's images;
// every record of the file is checked all the same (its digits, byte count and checksum), a count
// record must match the data records before it, and the file must close with the end record its
// widest data records call for (S9 after S1, S8 after S2, S7 after S3), so that a file cut short
// never passes for a whole one.
#pragma once

#include "firmware/ImageFileProblem.h"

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
    // A record's byte count is one byte: at most 255 bytes of address, data and checksum follow.
    static constexpr size_t MAX_RECORD_BYTES = 255;
    // "S", the type, the byte count and the bytes it counts, in hexadecimal.
    static constexpr size_t MAX_LINE = 2 + 2 * (1 + MAX_RECORD_BYTES);

    // buffer: the sum of the region sizes in bytes.
    CSRecordReader(uint8_t* buffer, const MemoryRegion* regions, size_t count);

    // The next line of the file as it stands. False stops the reading: the line is not a sound
    // record (Problem() names the line and the fault), or its data lies outside the regions
    // (Elsewhere()).
    bool ReadLine(const std::string& line);
    // After the last line: true when data was placed and the file closed with its end record.
    bool Finish();

    // The records are sound, but their data does not belong to the regions: data outside them,
    // data in them from an S3 record (which is not read), or no data at all.
    bool Elsewhere() const { return m_elsewhere; }
    // What is wrong with the file itself; empty when it loaded or lies elsewhere.
    const ImageFileProblem& Problem() const { return m_problem; }
    // Lines read so far.
    size_t Lines() const { return m_line; }

private:
    bool Fault(const CUserText& reason);
    bool PlaceS2(const uint8_t* record, size_t bytes);
    bool OverlapsRegion(uint64_t address, uint64_t end) const;

    uint8_t* m_buffer;
    const MemoryRegion* m_regions;
    size_t m_count;
    size_t m_line = 0;
    bool m_placed = false;
    bool m_elsewhere = false;
    // Data records (S1, S2, S3) so far, and the widest of their types (0: none yet).
    uint32_t m_dataRecords = 0;
    int m_widestData = 0;
    size_t m_endLine = 0;
    ImageFileProblem m_problem;
};
