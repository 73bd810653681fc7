#include "Link.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

namespace {

// Every wait is cut into slices so that a power cycle or the end of the run is noticed quickly.
constexpr int kSliceMs = 50;
// While the line is watched, every wait is cut into slices this short.
constexpr auto kWatchSlice = std::chrono::milliseconds(2);
// Work shorter than this is not slept for at once; it adds up until it comes to this much.
constexpr auto kLeastSleep = std::chrono::milliseconds(1);
// Received bytes the unit holds before it leaves the rest in the pseudo-terminal, whose full
// buffer then holds the loader's writes up. A real line has no such brake, but its bit rate
// keeps a sender from running far ahead; overruns are not modelled.
constexpr size_t kInputLimit = 65536;
// An FTDI adapter's bulk-in packet is 64 bytes, two of them its own modem status: it sends a
// packet as soon as 62 bytes of data are waiting.
constexpr size_t kUsbPacketBytes = 62;

unsigned RateOf(speed_t speed)
{
    switch (speed) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
    }
}

} // namespace

// A UART finds a start bit by the falling edge of the line, checks it half a bit later, samples
// the eight data bits and the stop bit in their middles by its own clock, and then looks for the
// next falling edge. Bytes sent at another rate therefore arrive as other bytes, more or fewer of
// them: 00h sent at 115200 bit/s is FFh at 9600, and every byte sent at 9600 is at least one 00h
// at 115200. A framing error is not reported: the receiver hands on what it sampled.
// Time runs in units of 1 / (senderRate * receiverRate) seconds, so both bit times are whole.
std::vector<uint8_t> Garble(const uint8_t* data, size_t length, unsigned senderRate, unsigned receiverRate)
{
    std::vector<uint8_t> out;
    if (length == 0 || senderRate == 0 || receiverRate == 0)
        return out;
    const uint64_t senderBit = receiverRate;
    const uint64_t receiverBit = senderRate;
    const uint64_t bits = uint64_t(length) * 10;
    // Start bit, eight data bits least significant first, stop bit; idle (1) after the last.
    auto level = [&](uint64_t t) -> int {
        const uint64_t index = t / senderBit;
        if (index >= bits)
            return 1;
        const unsigned bit = static_cast<unsigned>(index % 10);
        if (bit == 0)
            return 0;
        if (bit == 9)
            return 1;
        return (data[index / 10] >> (bit - 1)) & 1;
    };
    uint64_t from = 0;
    for (uint64_t k = 0; k < bits;) {
        // The next falling edge lies on a boundary of the sender's bits, at or after from.
        k = std::max(k, (from + senderBit - 1) / senderBit);
        if (k >= bits)
            break;
        const uint64_t edge = k * senderBit;
        if (level(edge) != 0 || (k > 0 && level(edge - 1) == 0)) { // no falling edge here
            ++k;
            continue;
        }
        if (level(edge + receiverBit / 2) != 0) { // a glitch, not a start bit
            ++k;
            continue;
        }
        uint8_t byte = 0;
        for (unsigned i = 0; i < 8; ++i)
            if (level(edge + receiverBit * (2 * i + 3) / 2))
                byte |= static_cast<uint8_t>(1u << i);
        out.push_back(byte);
        from = edge + receiverBit * 19 / 2; // the stop bit's sample
        ++k;
    }
    return out;
}

Link::Link(int masterFd, Events& events, Transcript& transcript, bool lineRate)
    : m_fd(masterFd), m_events(events), m_transcript(transcript), m_lineRate(lineRate), m_lineEmpty(Clock::now())
{
    // At line rate every reply waits for the moment its command's last byte has crossed the
    // line. The kernel may let a sleep overrun by its timer slack (50 us by default), which
    // would add to every turn-around of a question-and-answer exchange; ask for exact wake-ups.
    if (m_lineRate)
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void Link::SetRate(unsigned bitsPerSecond)
{
    if (m_rate != bitsPerSecond)
        m_transcript.Note("unit listens at " + std::to_string(bitsPerSecond) + " bit/s");
    m_rate = bitsPerSecond;
}

void Link::SetUsbLatency(int ms)
{
    m_usbLatency = std::chrono::milliseconds(std::max(ms, 0));
    m_usbEpoch = Clock::now();
}

unsigned Link::LoaderRate() const
{
    termios tio{};
    if (tcgetattr(m_fd, &tio) != 0)
        return m_rate;
    return RateOf(cfgetospeed(&tio));
}

std::chrono::nanoseconds Link::ByteTime(size_t count) const
{
    // 10 bits per byte: start bit, 8 data bits, stop bit. In nanoseconds: whole microseconds
    // would make a byte at 115200 bit/s 86 us instead of 86.8 and the line 0.9 % too fast.
    return std::chrono::nanoseconds(static_cast<long long>(count) * 10 * 1000000000LL / m_rate);
}

bool Link::Interrupted()
{
    return m_events.Peek() != Event::None;
}

void Link::DropInput()
{
    m_input.clear();
    m_arrivals.clear();
    uint8_t buffer[4096];
    while (read(m_fd, buffer, sizeof buffer) > 0) {
    }
    m_lineEmpty = Clock::now();
    // A power cycle also ends whatever the unit was still sending, and the work it was doing.
    m_output.clear();
    m_workClock = Clock::time_point{};
}

void Link::Append(const uint8_t* data, size_t length, ArrivalTime time)
{
    if (length == 0)
        return;
    m_input.insert(m_input.end(), data, data + length);
    m_arrivals.push_back({time, length});
}

void Link::Consume(size_t count)
{
    while (count > 0 && !m_arrivals.empty()) {
        const size_t take = std::min(count, m_arrivals.front().count);
        m_arrivals.front().count -= take;
        count -= take;
        if (m_arrivals.front().count == 0)
            m_arrivals.pop_front();
    }
}

// Takes everything the loader has sent so far off the line, garbled when the loader's rate is
// not the unit's. True when something came.
bool Link::Receive()
{
    bool any = false;
    // Whatever is there now came after the line was last seen empty.
    const Clock::time_point notBefore = m_lineEmpty;
    while (m_input.size() < kInputLimit && m_fd >= 0) {
        uint8_t buffer[16384];
        ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0) {
            m_lineEmpty = Clock::now();
            return any;
        }
        // The adapter goes at its byte: what the loader wrote after it never reaches the unit.
        const bool pullNow = m_pullAtByte >= 0 && !m_pulled && m_received + n >= m_pullAtByte;
        if (pullNow)
            n = static_cast<ssize_t>(m_pullAtByte - m_received);
        m_received += n;
        if (pullNow) {
            if (n > 0)
                Append(buffer, static_cast<size_t>(n), ArrivalTime{Clock::now(), notBefore});
            m_pulled = true;
            Pull("after " + std::to_string(m_received) + " bytes received");
            return true;
        }
        any = true;
        const ArrivalTime time{Clock::now(), notBefore};
        m_transcript.Received(buffer, static_cast<size_t>(n));
        const unsigned loaderRate = LoaderRate();
        if (m_followLoader)
            m_rate = loaderRate;
        if (loaderRate == m_rate) {
            Append(buffer, static_cast<size_t>(n), time);
            continue;
        }
        const std::vector<uint8_t> garbled = Garble(buffer, static_cast<size_t>(n), loaderRate, m_rate);
        m_transcript.Note("garbled: the loader sends at " + std::to_string(loaderRate) + " bit/s, the unit listens at " +
                          std::to_string(m_rate) + "; " + std::to_string(n) + " bytes arrive as " +
                          std::to_string(garbled.size()));
        Append(garbled.data(), garbled.size(), time);
    }
    return any;
}

Clock::time_point Link::NextDue() const
{
    const Clock::time_point reply = m_output.empty() ? Clock::time_point::max() : m_output.front().due;
    return m_usbPending.empty() ? reply : std::min(reply, m_usbFlushAt);
}

// Waits on the port and the event pipe until until, or until the next reply is due, taking
// in whatever arrives meanwhile. With a nanosecond timeout: a reply due in 0.3 ms must not
// wait a whole millisecond.
void Link::WaitOnPort(Clock::time_point until)
{
    PlugBackWhenDue();
    const auto now = Clock::now();
    const Clock::duration slice = m_watch ? Clock::duration(kWatchSlice) : std::chrono::milliseconds(kSliceMs);
    auto end = std::min({until, NextDue(), now + slice});
    if (end < now)
        end = now;
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(end - now).count();
    timespec timeout{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
    pollfd fds[2] = {{m_events.WakeFd(), POLLIN, 0}, {m_fd, POLLIN, 0}};
    const bool room = m_input.size() < kInputLimit;
    const int ready = ppoll(fds, room ? 2 : 1, &timeout, nullptr);
    if (ready > 0 && room && (fds[1].revents & POLLIN))
        Receive();
    else if (room && !(fds[1].revents & POLLIN))
        m_lineEmpty = Clock::now(); // nothing had come when the wait ended
}

bool Link::Fill(int timeoutMs)
{
    const auto deadline =
        timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (Interrupted() || !DeliverDue())
            return false;
        if (!m_input.empty())
            return true;
        if (Clock::now() >= deadline)
            return false;
        WaitOnPort(deadline);
    }
}

bool Link::WaitUntil(Clock::time_point until)
{
    for (;;) {
        if (Interrupted() || !DeliverDue())
            return false;
        if (Clock::now() >= until)
            return true;
        WaitOnPort(until);
    }
}

// The unit's receiver at line rate: every byte taken from the input moves the receive clock on
// by one byte's time, but the unit waits for that clock only where it shows outside: before it
// answers, before it sleeps, and before it waits for more input. One wake-up per command then,
// not one per byte, so that the simulator's own scheduling costs nothing the real unit has.
bool Link::CatchUpWithReceiver()
{
    return m_lineRate ? WaitUntil(m_rxClock) : !Interrupted();
}

bool Link::ReadByte(uint8_t& byte, int timeoutMs, ArrivalTime* arrival)
{
    if (m_input.empty() && (!CatchUpWithReceiver() || !Fill(timeoutMs)))
        return false;
    const auto now = Clock::now();
    const ArrivalTime time = m_arrivals.empty() ? ArrivalTime{now, now} : m_arrivals.front().time;
    if (m_lineRate)
        m_rxClock = std::max(m_rxClock, time.at) + ByteTime(1);
    if (arrival)
        *arrival = time;
    byte = m_input.front();
    m_input.pop_front();
    Consume(1);
    return true;
}

bool Link::Read(uint8_t* data, size_t length, int idleMs)
{
    for (size_t i = 0; i < length; ++i) {
        if (!m_lineRate && !m_input.empty()) {
            // Bulk copy: a 7 MiB image should not go byte by byte through the deque.
            size_t take = std::min(length - i, m_input.size());
            std::copy(m_input.begin(), m_input.begin() + static_cast<long>(take), data + i);
            m_input.erase(m_input.begin(), m_input.begin() + static_cast<long>(take));
            Consume(take);
            i += take - 1;
            continue;
        }
        if (!ReadByte(data[i], idleMs))
            return false;
    }
    return true;
}

bool Link::WriteNow(const uint8_t* data, size_t length, unsigned rate)
{
    m_transcript.Sent(data, length);
    if (m_fd < 0) {
        m_transcript.Note("adapter pulled: " + std::to_string(length) + " bytes lost");
        return !Interrupted();
    }
    std::vector<uint8_t> garbled;
    const unsigned loaderRate = LoaderRate();
    if (m_followLoader)
        rate = loaderRate;
    if (loaderRate != rate) {
        garbled = Garble(data, length, rate, loaderRate);
        m_transcript.Note("garbled: the unit sends at " + std::to_string(rate) + " bit/s, the loader listens at " +
                          std::to_string(loaderRate) + "; " + std::to_string(length) + " bytes arrive as " +
                          std::to_string(garbled.size()));
        data = garbled.data();
        length = garbled.size();
    }
    return ToAdapter(data, length);
}

bool Link::ToAdapter(const uint8_t* data, size_t length)
{
    if (m_usbLatency == Clock::duration::zero())
        return ToPc(data, length);
    if (m_usbPending.empty() && length > 0) {
        // The timer's next run-out after now.
        const auto periods = (Clock::now() - m_usbEpoch) / m_usbLatency + 1;
        m_usbFlushAt = m_usbEpoch + periods * m_usbLatency;
    }
    m_usbPending.insert(m_usbPending.end(), data, data + length);
    size_t sent = 0;
    while (m_usbPending.size() - sent >= kUsbPacketBytes) {
        if (!ToPc(m_usbPending.data() + sent, kUsbPacketBytes))
            return false;
        sent += kUsbPacketBytes;
    }
    m_usbPending.erase(m_usbPending.begin(), m_usbPending.begin() + static_cast<long>(sent));
    return true;
}

bool Link::FlushAdapter()
{
    if (m_usbPending.empty() || Clock::now() < m_usbFlushAt)
        return true;
    std::vector<uint8_t> packet;
    packet.swap(m_usbPending);
    return ToPc(packet.data(), packet.size());
}

bool Link::ToPc(const uint8_t* data, size_t length)
{
    size_t done = 0;
    while (done < length) {
        if (Interrupted())
            return false;
        ssize_t n = write(m_fd, data + done, length - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd fds[2] = {{m_fd, POLLOUT, 0}, {m_events.WakeFd(), POLLIN, 0}};
        poll(fds, 2, kSliceMs);
    }
    return true;
}

bool Link::DeliverDue()
{
    while (!m_output.empty() && m_output.front().due <= Clock::now()) {
        PendingReply reply = std::move(m_output.front());
        m_output.pop_front();
        if (!WriteNow(reply.bytes.data(), reply.bytes.size(), reply.rate))
            return false;
    }
    return FlushAdapter();
}

// At line rate a reply is handed to the loader when its last byte would have crossed the line:
// the transmitter starts once the command before has been received (and the reply before has
// gone out), and a reply of n bytes takes n byte times. The unit goes on receiving meanwhile,
// as a real UART does; replies wait in order in m_output. The unit itself takes no time to
// answer: what a benchmark measures beyond the bytes' time is the loader's and the system's.
bool Link::Write(const uint8_t* data, size_t length)
{
    if (m_silent) {
        m_transcript.Note("silent: " + std::to_string(length) + " bytes not sent");
        return !Interrupted();
    }
    if (!m_lineRate)
        return !Interrupted() && WriteNow(data, length, m_rate);
    if (!CatchUpWithReceiver())
        return false;
    const auto now = Clock::now();
    if (m_txClock < now)
        m_txClock = now;
    m_txClock += ByteTime(length);
    m_output.push_back({m_txClock, m_rate, std::vector<uint8_t>(data, data + length)});
    return DeliverDue();
}

bool Link::Write(const std::string& text)
{
    return Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool Link::SendLine(const std::string& text)
{
    return Write(text + m_lineEnd);
}

bool Link::SendWord32(uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return Write(bytes, 4);
}

bool Link::Sleep(int ms)
{
    return CatchUpWithReceiver() && WaitUntil(Clock::now() + std::chrono::milliseconds(ms));
}

bool Link::Work(std::chrono::nanoseconds time)
{
    if (!CatchUpWithReceiver())
        return false;
    const auto now = Clock::now();
    if (m_workClock < now)
        m_workClock = now;
    m_workClock += time;
    if (m_workClock - now < kLeastSleep)
        return true;
    return WaitUntil(m_workClock);
}

bool Link::StartUp(int ms, const std::string& what)
{
    auto from = Clock::now();
    if (m_lineRate)
        from = std::max({from, m_rxClock, m_txClock});
    if (!WaitUntil(from + std::chrono::milliseconds(ms)))
        return false;
    Receive();
    if (!m_input.empty())
        m_transcript.Note(what + " was starting: " + std::to_string(m_input.size()) + " bytes lost");
    m_input.clear();
    m_arrivals.clear();
    return true;
}

void Link::PullAdapter(long long atByte, int plugBackMs, std::function<void()> pull, std::function<int()> plugBack)
{
    m_pullAtByte = atByte;
    m_plugBackMs = plugBackMs;
    m_pull = std::move(pull);
    m_plugBack = std::move(plugBack);
}

void Link::PullAdapterNow(const std::string& why)
{
    if (m_fd < 0)
        return;
    Pull(why);
    // The unit's UART had taken these bytes off the line ahead of its reading; on the wire they
    // came after the moment of the pull.
    if (!m_input.empty()) {
        m_transcript.Note(std::to_string(m_input.size()) + " bytes received after that never reach the unit");
        m_received -= std::min(m_received, static_cast<long long>(m_input.size()));
        m_input.clear();
        m_arrivals.clear();
    }
}

void Link::Pull(const std::string& why)
{
    m_transcript.Note("adapter pulled " + why);
    if (m_pull)
        m_pull();
    m_fd = -1;
    // What the adapter held for its latency timer goes with it.
    m_usbPending.clear();
    if (m_plugBackMs >= 0)
        m_plugBackAt = Clock::now() + std::chrono::milliseconds(m_plugBackMs);
}

void Link::PlugBackNow()
{
    if (m_fd >= 0)
        return;
    m_plugBackAt = Clock::now();
    PlugBackWhenDue();
}

bool Link::WaitUntilRead(int quietMs, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto emptySince = Clock::time_point::max();
    for (;;) {
        if (Interrupted() || !DeliverDue())
            return false;
        const auto now = Clock::now();
        if (m_output.empty() && m_usbPending.empty() && (!m_pcUnread || m_pcUnread() <= 0)) {
            emptySince = std::min(emptySince, now);
            if (now - emptySince >= std::chrono::milliseconds(quietMs))
                return true;
        } else {
            emptySince = Clock::time_point::max();
        }
        if (now >= deadline)
            return false;
        WaitOnPort(std::min(deadline, now + std::chrono::milliseconds(2)));
    }
}

// Every wait passes here at least once a slice, so the adapter is back within a slice of its time.
void Link::PlugBackWhenDue()
{
    if (m_fd >= 0 || Clock::now() < m_plugBackAt)
        return;
    m_plugBackAt = Clock::time_point::max();
    m_fd = m_plugBack ? m_plugBack() : -1;
    m_transcript.Note(m_fd >= 0 ? "adapter plugged back" : "adapter plugged back, but no port could be made");
    m_lineEmpty = Clock::now();
}
