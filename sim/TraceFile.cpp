#include "TraceFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

namespace {

// Bounds of the numbers a line may hold: no run lasts 30 years, no port is set faster than this,
// and no write is longer than an int can count.
constexpr long long kLatestUs = 1000000000000000LL;
constexpr long long kFastestRate = 100000000;
constexpr long long kLongestWrite = 0x7FFFFFFF;
// How much of a field that cannot be read a message quotes.
constexpr size_t kQuoted = 40;

const char kHeader[] = "# k3xx wire trace, format ";

const char* const kKinds[] = {"PORT", "OPEN", "CLOSE", "LOST", "RATE", "BREAK", "PURGE", "TX", "RX", "TXFAIL", "+"};

// A field as a message shows it: printable ASCII as it is, any other byte in hex.
std::string Quote(const std::string& field)
{
    std::string text = "\"";
    for (size_t i = 0; i < field.size() && i < kQuoted; ++i) {
        const unsigned char c = static_cast<unsigned char>(field[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    if (field.size() > kQuoted)
        text += "...";
    return text + "\"";
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsHex(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// How reading a field went. RanOut: the line ended where more was due, which only a line cut off
// may do.
enum class Read { Ok, RanOut, Bad };

// One line of the trace as blank-separated fields, read left to right. The last field of a line
// that may be cut off and has no blank after it may be a piece of a longer one; unended: the file
// ends in the line, before its line end.
class Fields {
public:
    Fields(const std::string& text, bool mayBeCut, bool unended) : m_text(text)
    {
        size_t at = 0;
        while (at < text.size()) {
            while (at < text.size() && IsBlank(text[at]))
                ++at;
            if (at == text.size())
                break;
            const size_t start = at;
            while (at < text.size() && !IsBlank(text[at]))
                ++at;
            m_fields.push_back({text.substr(start, at - start), start});
        }
        m_mayBeCut = mayBeCut;
        m_unended = unended;
        m_lastMayBePiece = mayBeCut && !text.empty() && !IsBlank(text.back());
    }

    size_t Count() const { return m_fields.size(); }
    const std::string& operator[](size_t i) const { return m_fields[i].text; }
    // The line from field i on, as it stands.
    std::string From(size_t i) const { return i < m_fields.size() ? m_text.substr(m_fields[i].at) : ""; }
    bool MayBePiece(size_t i) const { return m_lastMayBePiece && i + 1 == m_fields.size(); }

    const std::string& Problem() const { return m_problem; }
    Read Fail(Read how, const std::string& problem)
    {
        m_problem = problem;
        return how;
    }

    // A decimal number of at most max.
    Read Number(size_t i, long long max, const std::string& what, long long& value)
    {
        if (i >= Count())
            return Fail(Read::RanOut, "the line ends before " + what);
        const std::string& field = m_fields[i].text;
        if (!std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return Fail(Read::Bad, what + " " + Quote(field) + " is not a number");
        // Digit by digit, so that no number of the file can overflow.
        value = 0;
        for (char c : field) {
            if (value > (max - (c - '0')) / 10)
                return Fail(Read::Bad, what + " " + Quote(field) + " is more than " + std::to_string(max));
            value = value * 10 + (c - '0');
        }
        return Read::Ok;
    }

    Read Word(size_t i, const std::string& word)
    {
        if (i >= Count())
            return Fail(Read::RanOut, "the line ends before \"" + word + "\"");
        const std::string& field = m_fields[i].text;
        if (field == word)
            return Read::Ok;
        if (MayBePiece(i) && word.compare(0, field.size(), field) == 0)
            return Fail(Read::RanOut, "the line ends in \"" + word + "\"");
        return Fail(Read::Bad, "\"" + word + "\" was due, the line has " + Quote(field));
    }

    // digits hex digits.
    Read Hex(size_t i, size_t digits, const std::string& what, uint32_t& value)
    {
        if (i >= Count())
            return Fail(Read::RanOut, "the line ends before " + what);
        const std::string& field = m_fields[i].text;
        if (IsHex(field) && field.size() == digits) {
            value = static_cast<uint32_t>(std::stoul(field, nullptr, 16));
            return Read::Ok;
        }
        if (MayBePiece(i) && IsHex(field) && field.size() < digits)
            return Fail(Read::RanOut, "the line ends in " + what);
        return Fail(Read::Bad, what + " " + Quote(field) + " is not " + std::to_string(digits) + " hex digits");
    }

    // The hex column from field i (pairs of hex digits) and the text column after it, which
    // starts and ends with "|"; bytes gets every whole pair, also when the line ran out.
    Read Bytes(size_t i, std::vector<uint8_t>& bytes)
    {
        for (; i < Count() && m_fields[i].text[0] != '|'; ++i) {
            uint32_t value = 0;
            const Read read = Hex(i, 2, "the byte", value);
            if (read != Read::Ok)
                return read;
            bytes.push_back(static_cast<uint8_t>(value));
        }
        if (bytes.empty())
            return Fail(i < Count() ? Read::Bad : Read::RanOut, "the line holds no bytes");
        if (i == Count()) // no text column: a line written by hand, or cut off before it
            return m_unended ? Fail(Read::RanOut, "the line ends before its text column") : Read::Ok;
        std::string text = From(i);
        while (IsBlank(text.back()))
            text.pop_back();
        if (text.size() >= 2 && text.back() == '|')
            return Read::Ok;
        return Fail(m_mayBeCut ? Read::RanOut : Read::Bad, "the text column " + Quote(text) + " is not closed");
    }

private:
    struct Field {
        std::string text;
        size_t at;
    };
    const std::string& m_text;
    std::vector<Field> m_fields;
    bool m_mayBeCut = false;
    bool m_unended = false;
    bool m_lastMayBePiece = false;
    std::string m_problem;
};

// What one line says.
struct TraceLine {
    long long time = 0;
    std::string kind;
    std::string port;          // PORT
    std::vector<uint8_t> bytes; // TX, RX, +
    bool block = false;        // TX ... BLOCK
    size_t length = 0;
    uint32_t crc = 0;
};

Read ParseLine(Fields& f, TraceLine& line)
{
    Read read = f.Number(0, kLatestUs, "the time", line.time);
    if (read != Read::Ok)
        return read;
    if (f.Count() < 2)
        return f.Fail(Read::RanOut, "the line ends after its time");
    line.kind = f[1];
    if (std::find(std::begin(kKinds), std::end(kKinds), line.kind) == std::end(kKinds)) {
        for (const char* kind : kKinds)
            if (f.MayBePiece(1) && std::string(kind).compare(0, line.kind.size(), line.kind) == 0)
                return f.Fail(Read::RanOut, "the line ends in its kind");
        return f.Fail(Read::Bad, Quote(line.kind) + " is no kind of trace line");
    }
    size_t end = 2; // the fields a whole line of the kind has
    long long number = 0;
    if (line.kind == "PORT") {
        if (f.Count() < 3)
            return f.Fail(Read::RanOut, "the line ends before the port's name");
        line.port = f.From(2);
        while (!line.port.empty() && IsBlank(line.port.back()))
            line.port.pop_back();
        return Read::Ok;
    } else if (line.kind == "OPEN" || line.kind == "RATE") {
        read = f.Number(2, kFastestRate, "the bit rate", number);
        end = 3;
    } else if (line.kind == "BREAK") {
        read = f.Word(2, f.Count() > 2 && f[2].compare(0, 2, "of") == 0 ? "off" : "on");
        end = 3;
    } else if (line.kind == "PURGE") {
        read = f.Word(2, "input");
        end = f.Count() > 3 ? 4 : 3;
        if (read == Read::Ok && end == 4)
            read = f.Word(3, "output");
    } else if (line.kind == "TXFAIL") {
        long long written = 0;
        long long length = 0;
        read = f.Number(2, kLongestWrite, "the bytes written", written);
        if (read == Read::Ok)
            read = f.Word(3, "of");
        if (read == Read::Ok)
            read = f.Number(4, kLongestWrite, "the write's length", length);
        if (read == Read::Ok)
            read = f.Word(5, "bytes");
        if (read == Read::Ok)
            read = f.Word(6, "written:");
        if (read == Read::Ok && written > length)
            return f.Fail(Read::Bad, "more bytes written than the write had");
        return read; // the reason follows in the system's words
    } else if (line.kind == "+") {
        return f.Bytes(2, line.bytes);
    } else if (line.kind == "TX" || line.kind == "RX") {
        read = f.Number(2, kFastestRate, "the bit rate", number);
        if (read != Read::Ok)
            return read;
        // A field cut off after "B" may be the start of a summary.
        const bool block =
            f.Count() > 3 && (f[3] == "BLOCK" || (f.MayBePiece(3) && std::string("BLOCK").rfind(f[3], 0) == 0));
        if (block) {
            if (line.kind == "RX")
                return f.Fail(Read::Bad, "a block summary of the unit's bytes");
            line.block = true;
            read = f.Word(3, "BLOCK");
            // No longer than the longest piece a unit takes, before anything is made of that size.
            if (read == Read::Ok)
                read = f.Number(4, static_cast<long long>(kLongestTraceBlock), "the block's length", number);
            if (read == Read::Ok && number == 0)
                return f.Fail(Read::Bad, "a block of no bytes");
            line.length = static_cast<size_t>(number);
            if (read == Read::Ok)
                read = f.Word(5, "bytes,");
            if (read == Read::Ok)
                read = f.Word(6, "CRC-32");
            if (read == Read::Ok)
                read = f.Hex(7, 8, "the CRC-32", line.crc);
            end = 8;
        } else {
            return f.Bytes(3, line.bytes);
        }
    }
    if (read == Read::Ok && f.Count() > end)
        return f.Fail(Read::Bad, "more than a " + line.kind + " line holds: " + Quote(f.From(end)));
    return read;
}

// The sessions of a trace as its lines come (see TraceFile.h).
class Sessions {
public:
    // Where the lines of the port named last go.
    void Port(const std::string& name) { m_port = name; }

    void Open(long long time, int number)
    {
        size_t session;
        if (m_lost >= 0) {
            session = static_cast<size_t>(m_lost);
        } else if (m_closed >= 0 && m_open.empty() && m_sessionOf.count(m_port) == 0) {
            session = static_cast<size_t>(m_closed);
        } else {
            session = Current();
        }
        m_lost = -1;
        m_closed = -1;
        m_sessionOf[m_port] = session;
        m_open.insert(m_port);
        Session& s = m_sessions[session];
        if (s.lost) {
            s.lost = false;
            Add(session, ReplayStep::Kind::PortBack, time, number);
        }
    }

    void Close()
    {
        m_open.erase(m_port);
        m_closed = static_cast<long>(Current());
    }

    void Lost(long long time, int number)
    {
        m_open.erase(m_port);
        const size_t session = Current();
        m_sessions[session].lost = true;
        m_lost = static_cast<long>(session);
        const bool onWrite = m_sessions[session].failedWrite;
        Add(session, ReplayStep::Kind::PortLost, time, number).onWrite = onWrite;
    }

    void WriteFailed() { m_sessions[Current()].failedWrite = true; }

    void Purge(long long time) { m_sessions[Current()].purgeUs = time; }

    ReplayStep& Burst(bool fromLoader, long long time, int number)
    {
        return Add(Current(), fromLoader ? ReplayStep::Kind::Hear : ReplayStep::Kind::Say, time, number);
    }

    // The burst that a continuation line goes on, or nullptr.
    ReplayStep* LastBurst()
    {
        std::vector<ReplayStep>& steps = m_sessions[Current()].steps;
        if (steps.empty() || steps.back().summary || steps.back().kind == ReplayStep::Kind::PortLost ||
            steps.back().kind == ReplayStep::Kind::PortBack)
            return nullptr;
        return &steps.back();
    }

    void UnitSent(size_t count) { m_sessions[Current()].unitBytes += count; }

    // The steps of the session whose unit sent the most; false when the unit sent nothing at all.
    bool Busiest(std::vector<ReplayStep>& steps)
    {
        const auto fewer = [](const Session& a, const Session& b) { return a.unitBytes < b.unitBytes; };
        const auto busiest = std::max_element(m_sessions.begin(), m_sessions.end(), fewer);
        if (busiest == m_sessions.end() || busiest->unitBytes == 0)
            return false;
        steps = std::move(busiest->steps);
        return true;
    }

private:
    struct Session {
        std::vector<ReplayStep> steps;
        size_t unitBytes = 0;
        long long purgeUs = -1; // a drop of the input since the last step
        bool lost = false;      // its port went away and has not been opened again
        bool failedWrite = false; // a write failed since the last step
    };

    size_t Current()
    {
        const auto found = m_sessionOf.find(m_port);
        if (found != m_sessionOf.end())
            return found->second;
        m_sessions.emplace_back();
        m_sessionOf[m_port] = m_sessions.size() - 1;
        return m_sessions.size() - 1;
    }

    ReplayStep& Add(size_t session, ReplayStep::Kind kind, long long time, int number)
    {
        Session& s = m_sessions[session];
        ReplayStep step;
        step.kind = kind;
        step.startUs = step.endUs = time;
        step.line = number;
        step.purgeUs = s.purgeUs;
        s.purgeUs = -1;
        s.failedWrite = false;
        s.steps.push_back(std::move(step));
        return s.steps.back();
    }

    std::vector<Session> m_sessions;
    std::map<std::string, size_t> m_sessionOf; // the session each port's lines go to
    std::set<std::string> m_open;
    std::string m_port;
    long m_lost = -1;   // a session whose port went away, until the next OPEN
    long m_closed = -1; // a session whose port was closed, until the next OPEN
};

std::string Where(const std::string& name, int number)
{
    return name + ":" + std::to_string(number) + ": ";
}

} // namespace

bool ParseTrace(std::istream& in, const std::string& name, ReplayTrace& trace, std::string& message)
{
    // The last line that holds anything may be cut off; so all are read first.
    std::vector<std::string> lines;
    bool unended = false; // the file ends in its last line
    for (std::string text; std::getline(in, text);) {
        unended = in.eof();
        if (!text.empty() && text.back() == '\r')
            text.pop_back(); // written on Windows
        lines.push_back(std::move(text));
    }
    size_t last = lines.size();
    while (last > 0 && std::all_of(lines[last - 1].begin(), lines[last - 1].end(), IsBlank)) {
        --last;
        unended = false;
    }

    trace = ReplayTrace();
    Sessions sessions;
    bool inBurst = false; // the line before was a burst's, which a "+" line may continue
    for (size_t i = 0; i < last; ++i) {
        const std::string& text = lines[i];
        const int number = static_cast<int>(i + 1);
        if (std::all_of(text.begin(), text.end(), IsBlank))
            continue;
        if (text[0] == '#') {
            if (text.compare(0, sizeof kHeader - 1, kHeader) == 0) {
                const std::string format = text.substr(sizeof kHeader - 1);
                if (format.empty() || format.size() > 4 ||
                    !std::all_of(format.begin(), format.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
                    std::stoi(format) > kTraceFormat) {
                    message = Where(name, number) + "a trace of format " + Quote(format) +
                              "; this simulator reads formats 1 to " + std::to_string(kTraceFormat);
                    return false;
                }
            }
            continue;
        }
        const bool mayBeCut = i + 1 == last;
        Fields fields(text, mayBeCut, mayBeCut && unended);
        TraceLine line;
        const Read read = ParseLine(fields, line);
        if (read == Read::Bad || (read == Read::RanOut && !mayBeCut)) {
            message = Where(name, number) + fields.Problem() + "; the replay cannot use this trace";
            return false;
        }
        if (read == Read::RanOut) {
            trace.cutLine = number;
            // Only a burst's whole bytes are worth playing; any other line cut off says nothing.
            if (line.block || line.bytes.empty())
                break;
        }
        const bool burst = line.kind == "TX" || line.kind == "RX" || line.kind == "+";
        if (line.kind == "PORT") {
            sessions.Port(line.port);
        } else if (line.kind == "OPEN") {
            sessions.Open(line.time, number);
        } else if (line.kind == "CLOSE") {
            sessions.Close();
        } else if (line.kind == "LOST") {
            sessions.Lost(line.time, number);
        } else if (line.kind == "PURGE") {
            sessions.Purge(line.time);
        } else if (line.kind == "TXFAIL") {
            sessions.WriteFailed();
        } else if (line.kind == "+") {
            ReplayStep* step = inBurst ? sessions.LastBurst() : nullptr;
            if (step == nullptr) {
                message = Where(name, number) + "a continuation without its burst; the replay cannot use this trace";
                return false;
            }
            step->bytes.insert(step->bytes.end(), line.bytes.begin(), line.bytes.end());
            step->endUs = line.time;
            if (step->kind == ReplayStep::Kind::Say)
                sessions.UnitSent(line.bytes.size());
        } else if (burst) {
            ReplayStep& step = sessions.Burst(line.kind == "TX", line.time, number);
            step.bytes = std::move(line.bytes);
            step.summary = line.block;
            step.length = line.length;
            step.crc = line.crc;
            if (line.kind == "RX")
                sessions.UnitSent(step.bytes.size());
        }
        // RATE, BREAK: the loader's own. What went out of a failed write is on its TX lines.
        inBurst = burst && !line.block;
    }
    if (!sessions.Busiest(trace.steps)) {
        message = name + ": the unit sends nothing in this trace";
        return false;
    }
    return true;
}

bool ReadTrace(const std::string& path, ReplayTrace& trace, std::string& message)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        message = "cannot read trace " + path;
        return false;
    }
    return ParseTrace(in, path, trace, message);
}
