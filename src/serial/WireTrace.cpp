/*
 * Turns what happens on the serial ports into lines of a text file, under one lock. The public
 * calls reach the file through Event for single happenings and through AddBytes for data. Data is
 * gathered in one open burst, held in memory until a change of port, direction or bit rate, a
 * pause, an event, a summarised block or the destructor ends it. The private helpers take no lock
 * themselves, apart from Event and Add, because the mutex cannot be taken twice by one thread.
 * Until Open succeeds, calls leave no trace.
 */
#include "serial/WireTrace.h"

#include "common/Crc32.h"

#include <wx/crt.h>
#include <wx/filename.h>


#include <algorithm>
#include <cinttypes>

namespace
{
std::string Utf8(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

// The time column: wide enough for a run of days.
std::string TimeColumn(long long microseconds)
{
    char text[24];
    snprintf(text, sizeof text, "%12lld", microseconds);
    return text;
}

// One line of a burst: hex column padded to its full width, then the bytes as text.
std::string ByteColumns(const unsigned char* bytes, size_t count)
{
    std::string hex;
    std::string text;
    for (size_t i = 0; i < count; ++i)
    {
        char pair[4];
        snprintf(pair, sizeof pair, "%02x ", bytes[i]);
        hex += pair;
        text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    }
    // Each byte takes three characters, so a full line has 48; a last line of 5 bytes has 15 and
    // gets 33 spaces, which keeps the text column aligned.
    hex.resize(WIRE_TRACE_BYTES_PER_LINE * 3, ' ');
    return hex + " |" + text + "|";
}
} // namespace

// The clock starts here, at construction, and Open does not restart it. The file pointer closes
// its file through fclose.
CWireTrace::CWireTrace() : m_file(nullptr, &fclose), m_start(Clock::now())
{
}

CWireTrace::~CWireTrace()
{
    // The burst must be written here, while m_file is still open; the members are destroyed after
    // this body.
    std::lock_guard<std::mutex> hold(m_lock);
    EndBurst();
}

bool CWireTrace::Open(const wxString& path, bool allData)
{
    std::lock_guard<std::mutex> hold(m_lock);
    FILE* file = wxFopen(path, "w");
    if (file == nullptr)
        return false;
    m_file.reset(file);
    m_allData = allData;
    Line(wxString::Format("# k3xx wire trace, format %d", WIRE_TRACE_FORMAT).ToStdString());
    Line("# time in microseconds since the run started; TX: loader to unit, RX: unit to loader");
    Line(allData ? "# every byte written" : wxString::Format("# writes of %d bytes or more as length and CRC-32",
                                                             WIRE_TRACE_BLOCK_MIN)
                                                .ToStdString());
    fflush(m_file.get());
    return true;
}

long long CWireTrace::Now() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_start).count();
}

// Does not flush: callers flush once their group of lines is complete. The caller holds the lock.
void CWireTrace::Line(const std::string& text)
{
    if (!m_file)
        return;
    fputs(text.c_str(), m_file.get());
    fputc('\n', m_file.get());
}

void CWireTrace::ToPort(const wxString& port)
{
    if (m_anyPort && port == m_port)
        return;
    // The open burst belongs to the previous port, so it has to be written before the new PORT
    // line. m_anyPort makes the first call write that line even if the port's name is empty like
    // the initial m_port.
    EndBurst();
    m_port = port;
    m_anyPort = true;
    Line(TimeColumn(Now()) + " PORT  " + Utf8(port));
}

void CWireTrace::EndBurst()
{
    if (m_burst.direction == 0 || !m_file)
        return;
    const std::vector<unsigned char>& bytes = m_burst.bytes;
    // A burst of 20 bytes gives a TX or RX line with 16 and a + line with 4, the second stamped
    // with the time of byte 16.
    for (size_t start = 0; start < bytes.size(); start += WIRE_TRACE_BYTES_PER_LINE)
    {
        const size_t count = std::min<size_t>(WIRE_TRACE_BYTES_PER_LINE, bytes.size() - start);
        char kind[24];
        if (start == 0)
            snprintf(kind, sizeof kind, " %s    %6d  ", m_burst.direction == 'T' ? "TX" : "RX", m_burst.bitRate);
        else
            snprintf(kind, sizeof kind, " +             ");
        Line(TimeColumn(m_burst.times[start]) + kind + ByteColumns(bytes.data() + start, count));
    }
    m_burst = Burst();
    fflush(m_file.get());
}

void CWireTrace::Event(const wxString& port, const std::string& text)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_file)
        return;
    ToPort(port);
    // ToPort returns early when the port is unchanged, so the burst is ended here as well;
    // otherwise the event would stand in the file before bytes that preceded it.
    EndBurst();
    Line(TimeColumn(Now()) + " " + text);
    fflush(m_file.get());
}

void CWireTrace::Add(const wxString& port, char direction, const void* data, int length, int bitRate)
{
    if (length <= 0 || data == nullptr)
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_file)
        return;
    AddBytes(port, direction, static_cast<const unsigned char*>(data), length, length, bitRate);
}

void CWireTrace::AddBytes(const wxString& port, char direction, const unsigned char* bytes, int count, int length,
                          int bitRate)
{
    ToPort(port);
    if (count <= 0)
        return;
    const long long now = Now();
    // The size asked for decides, not the bytes that went out: a 1024-byte write that stopped
    // after 10 is still summarised, as a BLOCK of 10 bytes with their CRC-32.
    if (direction == 'T' && length >= WIRE_TRACE_BLOCK_MIN && !m_allData)
    {
        EndBurst();
        char summary[96];
        snprintf(summary, sizeof summary, " TX    %6d  BLOCK %d bytes, CRC-32 %08" PRIx32, bitRate, count,
                 Crc32(bytes, static_cast<size_t>(count)));
        Line(TimeColumn(now) + summary);
        fflush(m_file.get());
        return;
    }
    // The gap is measured from the last byte held: 5000 microseconds still joins the burst, 5001
    // starts another. The bytes of one call share one time, so a call is never split by the gap.
    if (m_burst.direction != direction || m_burst.bitRate != bitRate ||
        (!m_burst.times.empty() && now - m_burst.times.back() > WIRE_TRACE_BURST_GAP_US))
        EndBurst();
    m_burst.direction = direction;
    m_burst.bitRate = bitRate;
    m_burst.bytes.insert(m_burst.bytes.end(), bytes, bytes + count);
    m_burst.times.insert(m_burst.times.end(), static_cast<size_t>(count), now);
}

void CWireTrace::PortOpened(const wxString& port, int bitRate)
{
    Event(port, wxString::Format("OPEN  %d", bitRate).ToStdString());
}

void CWireTrace::PortClosed(const wxString& port)
{
    Event(port, "CLOSE");
}

void CWireTrace::PortLost(const wxString& port)
{
    Event(port, "LOST");
}

void CWireTrace::Sent(const wxString& port, const void* data, int length, int bitRate)
{
    Add(port, 'T', data, length, bitRate);
}

void CWireTrace::WriteFailed(const wxString& port, const void* data, int length, int written, int bitRate,
                             const wxString& failure)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_file)
        return;
    // Keeps the count within 0 and length, so AddBytes cannot read past the data: -1 becomes 0.
    // With 0 no TX line is written, but the TXFAIL line still is.
    written = std::max(0, std::min(written, length));
    AddBytes(port, 'T', static_cast<const unsigned char*>(data), data == nullptr ? 0 : written, length, bitRate);
    EndBurst();
    // The system's words stay on their line.
    std::string reason = Utf8(failure.empty() ? wxString("failed") : failure);
    // A line break inside the message would split the record. Bytes from 80h up are kept, since
    // they are parts of UTF-8 characters.
    for (char& c : reason)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    Line(TimeColumn(Now()) + " TXFAIL " + std::to_string(written) + " of " + std::to_string(length) +
         " bytes written: " + reason);
    fflush(m_file.get());
}

void CWireTrace::Received(const wxString& port, const void* data, int length, int bitRate)
{
    Add(port, 'R', data, length, bitRate);
}

void CWireTrace::BitRateChanged(const wxString& port, int bitRate)
{
    Event(port, wxString::Format("RATE  %d", bitRate).ToStdString());
}

void CWireTrace::Break(const wxString& port, bool on)
{
    Event(port, on ? "BREAK on" : "BREAK off");
}

void CWireTrace::Purged(const wxString& port, bool output)
{
    Event(port, output ? "PURGE input output" : "PURGE input");
}

wxString WireTracePathForPort(const wxString& path, const wxString& port)
{
    wxString name = port;
    // The device prefix goes first, so that "/dev/ttyUSB0" does not yield a name starting with
    // "dev_".
    for (const char* prefix : {"\\\\.\\", "/dev/"})
        if (name.StartsWith(prefix))
            name = name.Mid(wxStrlen(prefix));
    wxString safe;
    for (const wxUniChar c : name)
    {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.';
        // Separators deeper in the name become "_" too: "/dev/pts/3" ends as "pts_3", which cannot
        // point into another directory.
        safe += plain ? c : wxUniChar('_');
    }
    safe.Trim(false);
    while (safe.StartsWith("_"))
        safe.Remove(0, 1);
    const wxFileName file(path);
    wxString result = file.GetPathWithSep() + file.GetName() + "-" + safe;
    // A path without an extension gets no trailing dot: "trace" and COM3 give "trace-COM3".
    if (file.HasExt())
        result += "." + file.GetExt();
    return result;
}
