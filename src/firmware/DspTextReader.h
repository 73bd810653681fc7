// The DSP image text format: one 32-bit word per line, written as a C number before
// the line's first comma (the rest of the line is free text). The first such line
// is a header, lines without a comma and lines starting with "//" carry no word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An unsigned number in C notation with automatic base (decimal, "0x" hexadecimal,
// leading-"0" octal) that makes up the whole text and fits 32 bits.
bool ParseCNumber(const char* text, size_t length, uint32_t& value);

class CDspTextReader
{
public:
    static constexpr size_t MAX_LINE = 1 << 20;
    // Far above any DSP board's program memory (the largest image has about 242,000
    // words); a file with more words is not a DSP image.
    static constexpr size_t MAX_WORDS = 1 << 24;

    // False: the file is not a DSP image.
    bool ReadLine(const std::string& line);
    std::vector<uint32_t>& Words() { return m_words; }

private:
    bool m_headerSeen = false;
    std::vector<uint32_t> m_words;
};
