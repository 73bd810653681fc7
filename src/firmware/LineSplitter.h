// Splits a byte stream into text lines, whatever the line-end convention (LF, CR LF,
// CR), the way a text file reads line by line, but without holding the whole file:
// the data arrives in chunks and each line goes to a callback as soon as it ends.
// A UTF-8 byte order mark at the start is dropped. Lines longer than the limit stop
// the reading, so a hostile file cannot make it grow without bound.
#pragma once

#include <cstddef>
#include <string>

class CLineSplitter
{
public:
    explicit CLineSplitter(size_t maxLine) : m_maxLine(maxLine) {}

    // onLine(const std::string&) -> bool; false stops. Returns false when stopped
    // by the callback or by an overlong line.
    template <class OnLine>
    bool Feed(const char* data, size_t size, OnLine&& onLine)
    {
        for (size_t i = 0; i < size; ++i)
        {
            char c = data[i];
            bool afterCR = m_afterCR;
            m_afterCR = false;
            if (c == '\n' && afterCR)
                continue;
            if (c == '\r' || c == '\n')
            {
                m_afterCR = c == '\r';
                if (!Emit(onLine))
                    return false;
                continue;
            }
            if (m_line.size() >= m_maxLine)
                return false;
            m_line.push_back(c);
        }
        return true;
    }

    // The last line may lack its line end.
    template <class OnLine>
    bool Finish(OnLine&& onLine)
    {
        return m_line.empty() || Emit(onLine);
    }

private:
    template <class OnLine>
    bool Emit(OnLine& onLine)
    {
        if (m_first && m_line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            m_line.erase(0, 3);
        m_first = false;
        bool ok = onLine(static_cast<const std::string&>(m_line));
        m_line.clear();
        return ok;
    }

    size_t m_maxLine;
    std::string m_line;
    bool m_afterCR = false;
    bool m_first = true;
};
