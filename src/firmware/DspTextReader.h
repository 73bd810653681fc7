// The DSP image text format: one 32-bit word per line, written as a C number before
// the line's first comma (the rest of the line is free text). The first such line
// is a header, lines without a comma and lines starting with "//" carry no word.
#pragma once

#include "firmware/ImageFileProblem.h"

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

    // maxWords: the most words the image may have; a file with more is not a DSP image.
    explicit CDspTextReader(size_t maxWords) : m_maxWords(maxWords) {}

    // False: the file is not a DSP image; Problem() names the line and why.
    bool ReadLine(const std::string& line);
    std::vector<uint32_t>& Words() { return m_words; }
    const ImageFileProblem& Problem() const { return m_problem; }

private:
    size_t m_maxWords;
    size_t m_line = 0;
    bool m_headerSeen = false;
    std::vector<uint32_t> m_words;
    ImageFileProblem m_problem;
};
