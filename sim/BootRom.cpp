// Recovery mode: the main MCU's standard serial I/O boot ROM. It starts at 9600 bit/s and first
// adjusts its bit rate: it measures sixteen 00h bytes, each at least 20 ms after the one before,
// and answers the B0h that follows with B0h. Until then it answers nothing. Then each command is
// one byte, some followed by fields whose numbers go least significant byte first. Only
// bit-rate, version, status and ID check commands are taken before the ID check passed.
#include <chrono>
#include <numeric>
#include <string>

#include "Protocols.h"

namespace {

constexpr uint8_t kBitRateAdjust = 0x00;
constexpr uint8_t kRate9600 = 0xB0;
constexpr uint8_t kRate19200 = 0xB1;
constexpr uint8_t kRate38400 = 0xB2;
constexpr uint8_t kRate57600 = 0xB3;
constexpr uint8_t kRate115200 = 0xB4;
constexpr uint8_t kVersionOutput = 0xFB;
constexpr uint8_t kReadStatus = 0x70;
constexpr uint8_t kClearStatus = 0x50;
constexpr uint8_t kIdCheck = 0xF5;
constexpr uint8_t kDownload = 0xFA;

constexpr uint8_t kSrd1Ready = 0x80;
constexpr uint8_t kSrd2IdMask = 0x0C;     // bits 3 and 2: ID check result
constexpr uint8_t kSrd2IdVerified = 0x0C;
constexpr uint8_t kSrd2IdMismatch = 0x04;

// The bit-rate adjustment: 16 bytes 00h, then B0h, each at least 20 ms after the byte before;
// the boot ROM lets a byte come 5 ms early. A pseudo-terminal hands a byte on through a kernel
// worker, which a busy machine may hold up for some milliseconds: the byte then arrives late and
// the next one looks early. So a gap down to kLeastGap still counts when the gap before it was as
// much longer (the two come to kPairGap, two nominal gaps less the jitter); bytes that come
// back to back never count.
constexpr int kAdjustBytes = 16;
constexpr auto kAdjustGap = std::chrono::milliseconds(15);
constexpr auto kLeastGap = std::chrono::milliseconds(5);
constexpr auto kPairGap = std::chrono::milliseconds(35);
// The simulator looks at the line every 2 ms while the adjustment runs; a byte that may have
// waited longer than this before it was taken off the line means the simulator was held up.
constexpr auto kHeldUp = std::chrono::milliseconds(5);

constexpr uint32_t kFirstIdAddress = 0x0FFFDF;
constexpr size_t kIdLength = 7;
constexpr size_t kMaxDownload = 0x1000; // the RAM the boot ROM may load a program into

unsigned RateOf(uint8_t command)
{
    switch (command) {
    case kRate9600: return 9600;
    case kRate19200: return 19200;
    case kRate38400: return 38400;
    case kRate57600: return 57600;
    default: return 115200;
    }
}

// A blank flash (reset vector all FFh) has no ID code to protect, so any ID passes.
bool IdMatches(const FlashModel& flash, uint32_t address, const uint8_t* id, size_t length)
{
    const uint8_t* vector = flash.main.data() + kMainResetVector;
    if (vector[0] == 0xFF && vector[1] == 0xFF && vector[2] == 0xFF)
        return true;
    if (address != kFirstIdAddress || length != kIdLength)
        return false;
    for (size_t i = 0; i < kIdLength; ++i)
        if (flash.main[kIdAddresses[i] - kMainBase] != id[i])
            return false;
    return true;
}

struct BootRom {
    Link& link;
    Unit& unit;
    uint8_t srd1 = kSrd1Ready;
    uint8_t srd2 = 0;
    // The bit-rate adjustment: until it is done the boot ROM answers nothing. A 00h where a
    // command is due starts it again.
    bool adjusted = false;
    int pacedZeros = 0; // 00h bytes so far, each far enough behind the one before
    Link::Clock::time_point lastZero{};
    Link::Clock::duration lastGap{};
    // How long before it was taken off the line the last 00h may have come: a wait's slice,
    // unless the simulator was held up.
    Link::Clock::duration lastZeroUnsure{};

    // Whether a byte at this moment is far enough behind the last 00h.
    bool Paced(Link::Clock::time_point at) const
    {
        const auto gap = at - lastZero;
        return gap >= kAdjustGap || (gap >= kLeastGap && pacedZeros > 1 && lastGap + gap >= kPairGap);
    }

    // A byte refused as too close behind the last 00h: the boot ROM stays strict, but when the
    // simulator was held up and took the 00h before late, the gap it measured is not the one the
    // loader left, and the transcript says so.
    std::string HeldUpNote(Link::Clock::time_point at) const
    {
        if (lastZeroUnsure < kHeldUp || at - lastZero + lastZeroUnsure < kAdjustGap)
            return "";
        return " (the simulator was held up: the 00h before may have come " + Ms(lastZeroUnsure) +
               " ms before it was taken off the line)";
    }

    static std::string Ms(Link::Clock::duration d)
    {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }

    void TakeZero(const Link::ArrivalTime& arrival)
    {
        const Link::Clock::time_point at = arrival.at;
        if (adjusted)
            link.Log().Note("boot ROM: 00h, bit-rate adjustment starts again");
        adjusted = false;
        if (pacedZeros > 0 && !Paced(at)) {
            link.Log().Note("boot ROM: 00h only " + Ms(at - lastZero) +
                            " ms after the one before, adjustment starts again" + HeldUpNote(at));
            pacedZeros = 0;
        }
        lastGap = pacedZeros > 0 ? at - lastZero : Link::Clock::duration{};
        ++pacedZeros;
        lastZero = at;
        lastZeroUnsure = at - arrival.notBefore;
    }

    // B0h after the 00h bytes: true when they adjusted the bit rate.
    bool FinishAdjustment(Link::Clock::time_point at)
    {
        const bool enough = pacedZeros >= kAdjustBytes;
        const bool paced = enough && Paced(at);
        link.Log().Note(paced ? "boot ROM: bit rate adjusted"
                              : "boot ROM: B0h after " + std::to_string(pacedZeros) +
                                    " paced 00h bytes, not adjusted, no answer" +
                                    (enough ? " (B0h only " + Ms(at - lastZero) + " ms after the last)" + HeldUpNote(at)
                                            : std::string()));
        pacedZeros = 0;
        adjusted = paced;
        return paced;
    }

    bool IdVerified() const { return (srd2 & kSrd2IdMask) == kSrd2IdVerified; }

    void CheckId()
    {
        uint8_t fields[4 + kIdLength];
        if (!link.Read(fields, 4, unit.Opt().loaderIdleMs))
            return;
        const uint32_t address = fields[0] | (uint32_t(fields[1]) << 8) | (uint32_t(fields[2]) << 16);
        const size_t length = fields[3];
        if (length > kIdLength || !link.Read(fields + 4, length, unit.Opt().loaderIdleMs))
            return;
        const bool ok = IdMatches(unit.Flash(), address, fields + 4, length);
        srd2 = static_cast<uint8_t>((srd2 & ~kSrd2IdMask) | (ok ? kSrd2IdVerified : kSrd2IdMismatch));
        link.Log().Note(ok ? "boot ROM: ID check passed" : "boot ROM: ID check failed");
    }

    // Loads a program into RAM and runs it; false when the boot ROM goes on listening.
    bool Download()
    {
        uint8_t fields[3];
        if (!link.Read(fields, 3, unit.Opt().loaderIdleMs))
            return false;
        const size_t length = fields[0] | (size_t(fields[1]) << 8);
        if (length > kMaxDownload)
            return false;
        std::vector<uint8_t> program(length);
        if (!link.Read(program.data(), length, unit.Opt().loaderIdleMs))
            return false;
        if (!IdVerified()) {
            link.Log().Note("boot ROM: download refused, ID not verified");
            return false;
        }
        const uint8_t sum = static_cast<uint8_t>(std::accumulate(program.begin(), program.end(), 0u));
        if (sum != fields[2]) {
            link.Log().Note("boot ROM: download check byte wrong, program not started");
            return false;
        }
        link.Log().Note("boot ROM: first-stage program of " + std::to_string(length) + " bytes started");
        return true;
    }
};

} // namespace

Mode RunBootRom(Link& link, Unit& unit)
{
    link.SetRate(9600);
    BootRom rom{link, unit};
    for (;;) {
        uint8_t command = 0;
        Link::ArrivalTime arrival;
        // The adjustment measures gaps: the line is watched closely until it is done.
        link.Watch(!rom.adjusted);
        const bool got = link.ReadByte(command, -1, &arrival);
        link.Watch(false);
        if (!got)
            return Mode::Recovery;
        if (command == kBitRateAdjust) {
            rom.TakeZero(arrival);
            continue;
        }
        if (!rom.adjusted) {
            if (command == kRate9600 && rom.FinishAdjustment(arrival.at))
                link.Write(&command, 1);
            else if (command != kRate9600)
                rom.pacedZeros = 0;
            continue;
        }
        switch (command) {
        case kRate9600:
        case kRate19200:
        case kRate38400:
        case kRate57600:
        case kRate115200:
            // The echo still goes out at the old rate; the new one holds from the next byte.
            link.Write(&command, 1);
            link.SetRate(RateOf(command));
            break;
        case kVersionOutput:
            link.Write(unit.Opt().bootVersion);
            break;
        case kReadStatus: {
            const uint8_t status[2] = {rom.srd1, rom.srd2};
            link.Write(status, 2);
            break;
        }
        case kClearStatus:
            break;
        case kIdCheck:
            rom.CheckId();
            break;
        case kDownload:
            if (rom.Download()) {
                // The first-stage program takes the main loader program and starts it.
                unit.BeginLoad();
                if (!link.StartUp(kFirstStageStartMs, "the first-stage program"))
                    return Mode::Recovery;
                std::vector<uint8_t> program;
                if (!ReceiveLoaderProgram(link, unit, program))
                    return Mode::Dead;
                return RunLoaderProgram(link, unit, program, true);
            }
            break;
        default:
            link.Log().Note("boot ROM: command " + std::to_string(command) + " ignored");
            break;
        }
    }
}
