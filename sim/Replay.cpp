/*
 * Reads a recorded serial trace into a list of bursts and then plays the unit's half of it against
 * a live loader. ReadTrace sorts the bursts by port and keeps the port on which the unit sent
 * most. Replay walks that list in order: it writes the unit's bursts and checks what the loader
 * sends against the loader's bursts. Time is kept as a pair of anchors, one moment in the trace
 * and the same moment on the local clock, from which the next delay is reckoned.
 */
#include "Replay.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "Crc32.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both characters are checked before the conversion, because stoul throws on text it cannot
// convert.
bool HexByte(const std::string& token, uint8_t& value)
{
    if (token.size() != 2 || !std::isxdigit(static_cast<unsigned char>(token[0])) ||
        !std::isxdigit(static_cast<unsigned char>(token[1])))
        return false;
    value = static_cast<uint8_t>(std::stoul(token, nullptr, 16));
    return true;
}

// The hex column of a burst line: pairs of hex digits up to the text column, which starts with "|".
bool ReadHexColumn(std::istringstream& in, std::vector<uint8_t>& bytes)
{
    // Bytes are appended, not replaced, so a continuation line can extend its burst through the
    // same function. An empty column counts as success.
    std::string token;
    while (in >> token) {
        if (token[0] == '|')
            return true;
        uint8_t value = 0;
        if (!HexByte(token, value))
            return false;
        bytes.push_back(value);
    }
    return true;
}

// Printable ASCII is shown as a character too: 41h gives "41h 'A'", while a carriage return gives
// just "0Dh".
std::string Describe(uint8_t byte)
{
    char text[16];
    if (byte >= 0x20 && byte < 0x7F)
        std::snprintf(text, sizeof text, "%02Xh '%c'", byte, byte);
    else
        std::snprintf(text, sizeof text, "%02Xh", byte);
    return text;
}

void Tell(Link& link, const std::string& text)
{
    link.Log().Note("replay: " + text);
    std::fprintf(stderr, "k3xx-sim: replay: %s\n", text.c_str());
}

std::string Where(const ReplayBurst& burst)
{
    return "the loader's burst at " + std::to_string(burst.startUs) + " us (trace line " +
           std::to_string(burst.line) + ")";
}

} // namespace

bool ReadTrace(const std::string& path, std::vector<ReplayBurst>& bursts, std::string& message)
{
    std::ifstream in(path);
    if (!in) {
        message = "cannot read trace " + path;
        return false;
    }
    std::map<std::string, std::vector<ReplayBurst>> byPort;
    std::map<std::string, size_t> unitBytes;
    std::map<std::string, long long> purges; // the last drop of input since the last burst, per port
    std::string port;
    int number = 0;
    for (std::string text; std::getline(in, text);) {
        ++number;
        if (text.empty() || text[0] == '#')
            continue;
        std::istringstream line(text);
        long long time = 0;
        std::string kind;
        if (!(line >> time >> kind)) {
            message = path + ":" + std::to_string(number) + ": not a trace line";
            return false;
        }
        // Lines belong to the port named by the last PORT line, so a port that comes back later
        // goes on with its earlier list.
        std::vector<ReplayBurst>& list = byPort[port];
        if (kind == "PORT") {
            line >> std::ws;
            std::getline(line, port);
            continue;
        }
        if (kind == "+") {
            // A summary holds no bytes, so nothing can be added to it.
            if (list.empty() || list.back().summary || !ReadHexColumn(line, list.back().bytes)) {
                message = path + ":" + std::to_string(number) + ": a continuation without its burst";
                return false;
            }
            list.back().endUs = time;
            continue;
        }
        if (kind == "PURGE") {
            // A later purge overwrites an earlier one; the next burst on this port takes it and
            // clears it, so it delays one burst at most.
            purges[port] = time;
            continue;
        }
        if (kind != "TX" && kind != "RX")
            continue; // OPEN, CLOSE, RATE, BREAK: the unit has no part in them
        ReplayBurst burst;
        burst.fromLoader = kind == "TX";
        burst.startUs = burst.endUs = time;
        burst.line = number;
        unsigned rate = 0;
        line >> rate;
        std::string word;
        // The position is kept because the word after the rate may be BLOCK or already the first
        // byte. In the second case the stream goes back, so that byte is read again as part of the
        // column.
        const std::streampos hex = line.tellg();
        if (line >> word && word == "BLOCK") {
            std::string bytesWord, crcWord, crc;
            line >> burst.length >> bytesWord >> crcWord >> crc;
            burst.summary = true;
            // Only the loader's bursts may be summaries: they can be checked by CRC, but the
            // unit's bytes must be there to be sent.
            if (!burst.fromLoader || burst.length == 0 || crc.size() != 8) {
                message = path + ":" + std::to_string(number) + ": a block summary that cannot be read";
                return false;
            }
            burst.crc = static_cast<uint32_t>(std::stoul(crc, nullptr, 16));
        } else {
            line.clear();
            line.seekg(hex);
            if (!ReadHexColumn(line, burst.bytes)) {
                message = path + ":" + std::to_string(number) + ": bytes that cannot be read";
                return false;
            }
        }
        if (!burst.fromLoader)
            unitBytes[port] += burst.bytes.size();
        const auto purge = purges.find(port);
        if (purge != purges.end()) {
            burst.purgeUs = purge->second;
            purges.erase(purge);
        }
        list.push_back(std::move(burst));
    }
    if (byPort.empty() || unitBytes.empty()) {
        message = path + ": the unit sends nothing in this trace";
        return false;
    }
    // With 40 unit bytes on one port and 3000 on another, the second is replayed and the first
    // dropped.
    const auto busiest = std::max_element(unitBytes.begin(), unitBytes.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    bursts = std::move(byPort[busiest->first]);
    return true;
}

ReplayEnd Replay(Link& link, const std::vector<ReplayBurst>& bursts)
{
    link.FollowLoaderRate(true);
    // The time of the burst before, in the trace and here.
    long long anchorUs = 0;
    Clock::time_point anchor = Clock::now();
    for (const ReplayBurst& burst : bursts) {
        if (!burst.fromLoader) {
            long long delayUs = 0;
            // A reply sent before the loader drops its input would be lost, so it is aimed halfway
            // between the purge and the recorded reply. With the anchor at 1000, the purge at 5000
            // and the reply at 9000 us, the delay is 4000 + 2000 = 6000 us. Without a purge since
            // the anchor the reply goes out at once.
            if (burst.purgeUs >= anchorUs)
                delayUs = burst.purgeUs - anchorUs + (burst.startUs - burst.purgeUs) / 2;
            const auto due = anchor + std::chrono::microseconds(delayUs);
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            if ((wait > 0 && !link.Sleep(static_cast<int>(wait))) || !link.Write(burst.bytes.data(), burst.bytes.size()))
                return ReplayEnd::Interrupted;
            anchorUs = burst.startUs;
            // The wait is cut to whole milliseconds and may end early; taking the later time keeps
            // the anchor from slipping ahead of the schedule.
            anchor = std::max(due, Clock::now());
            continue;
        }
        if (burst.summary) {
            std::vector<uint8_t> block(burst.length);
            if (!link.Read(block.data(), block.size(), -1))
                return ReplayEnd::Interrupted;
            // The trace has only length and CRC here, so a difference shows after the whole block
            // and cannot be pinned to a byte.
            const uint32_t crc = Crc32(block.data(), block.size());
            if (crc != burst.crc) {
                char text[96];
                std::snprintf(text, sizeof text, "its %zu bytes have CRC-32 %08x, the trace has %08x", burst.length,
                              crc, burst.crc);
                Tell(link, Where(burst) + " differs: " + text + "; the replay stops here");
                return ReplayEnd::Differs;
            }
        } else {
            for (size_t i = 0; i < burst.bytes.size(); ++i) {
                uint8_t byte = 0;
                if (!link.ReadByte(byte, -1))
                    return ReplayEnd::Interrupted;
                if (byte != burst.bytes[i]) {
                    Tell(link, Where(burst) + " differs at byte " + std::to_string(i + 1) + " of " +
                                   std::to_string(burst.bytes.size()) + ": the loader sent " + Describe(byte) +
                                   ", the trace has " + Describe(burst.bytes[i]) + "; the replay stops here");
                    return ReplayEnd::Differs;
                }
            }
        }
        // A loader burst is anchored at its end, since the unit's reply follows its last byte.
        anchorUs = burst.endUs;
        anchor = Clock::now();
    }
    Tell(link, "the trace has ended; the unit answers nothing more");
    return ReplayEnd::Complete;
}
