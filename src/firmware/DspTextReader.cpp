#include "firmware/DspTextReader.h"

namespace
{

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Above every base in use, so the caller's digit >= base test rejects it just as it rejects an
    // 8 in octal.
    return 99;
}

} // namespace

bool ParseCNumber(const char* text, size_t length, uint32_t& value)
{
    unsigned base = 10;
    size_t i = 0;
    if (length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        base = 16;
        i = 2;
    }
    else if (length >= 2 && text[0] == '0')
    {
        base = 8;
        i = 1;
    }
    // "0x" without digits ends here, as does an empty field; a lone "0" is read as decimal.
    if (i == length)
        return false;
    uint64_t result = 0;
    for (; i < length; ++i)
    {
        unsigned digit = static_cast<unsigned>(DigitValue(text[i]));
        if (digit >= base)
            return false;
        result = result * base + digit;
        // Testing after each digit keeps result within 32 bits before the next multiplication, so
        // the 64-bit arithmetic cannot wrap.
        if (result > 0xFFFFFFFFu)
            return false;
    }
    value = static_cast<uint32_t>(result);
    return true;
}

bool CDspTextReader::ReadLine(const std::string& line)
{
    ++m_line;
    size_t begin = 0;
    size_t end = line.size();
    while (begin < end && IsBlank(line[begin]))
        ++begin;
    while (end > begin && IsBlank(line[end - 1]))
        --end;
    size_t comma = line.find(',', begin);
    if (comma == std::string::npos || comma >= end)
        return true;
    if (line.compare(begin, 2, "//") == 0)
        return true;
    if (!m_headerSeen)
    {
        m_headerSeen = true;
        return true;
    }
    uint32_t word;
    if (!ParseCNumber(line.data() + begin, comma - begin, word))
    {
        m_problem = {m_line, UserText("the text before the comma is not a number of 32 bits.")};
        return false;
    }
    if (m_words.size() >= m_maxWords)
    {
        m_problem = {m_line, FormatUserText("the image has more than %zu words, more than a DSP board holds.", m_maxWords)};
        return false;
    }
    m_words.push_back(word);
    return true;
}
