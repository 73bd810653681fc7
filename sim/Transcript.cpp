/*
 * Writes one line of text per exchange or note, stamped in milliseconds. Received and Sent share
 * Bytes and differ only in the arrow. Until Open succeeds m_file is null and the logging calls do
 * nothing, so callers need not check whether a record is wanted.
 */
#include "Transcript.h"

Transcript::~Transcript()
{
    if (m_file)
        std::fclose(m_file);
}

bool Transcript::Open(const std::string& path)
{
    m_file = std::fopen(path.c_str(), "w");
    return m_file != nullptr;
}

void Transcript::Received(const uint8_t* data, size_t length)
{
    Bytes("<-", data, length);
}

void Transcript::Sent(const uint8_t* data, size_t length)
{
    Bytes("->", data, length);
}

void Transcript::Note(const std::string& text)
{
    if (!m_file)
        return;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start);
    std::fprintf(m_file, "%9lld == %s\n", static_cast<long long>(ms.count()), text.c_str());
    std::fflush(m_file);
}

// Long binary runs are cut short: the first 48 bytes tell what it was, the count tells how much.
void Transcript::Bytes(const char* direction, const uint8_t* data, size_t length)
{
    if (!m_file)
        return;
    const size_t shown = length < 48 ? length : 48;
    std::string text;
    for (size_t i = 0; i < shown; ++i) {
        uint8_t b = data[i];
        // The backslash is escaped too, as \x5C, so that \x0D in the record means one CR byte and
        // not four printable characters.
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            text += static_cast<char>(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            text += hex;
        }
    }
    if (shown < length)
        text += "... (" + std::to_string(length) + " bytes)";
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start);
    std::fprintf(m_file, "%9lld %s %s\n", static_cast<long long>(ms.count()), direction, text.c_str());
    // Flushed line by line, so the record reaches the last exchange even if the process is killed.
    std::fflush(m_file);
}
