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

speed_t SpeedOf(unsigned rate)
{
    switch (rate) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    default: return B115200;
    }
}

} // namespace

Link::Link(int masterFd, Events& events, Transcript& transcript, bool lineRate)
    : m_fd(masterFd), m_events(events), m_transcript(transcript), m_lineRate(lineRate)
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

bool Link::RateMatches() const
{
    termios tio{};
    if (tcgetattr(m_fd, &tio) != 0)
        return true;
    return cfgetospeed(&tio) == SpeedOf(m_rate);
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
    uint8_t buffer[4096];
    while (read(m_fd, buffer, sizeof buffer) > 0) {
    }
    // A power cycle also ends whatever the unit was still sending.
    m_output.clear();
}

Clock::time_point Link::NextDue() const
{
    return m_output.empty() ? Clock::time_point::max() : m_output.front().due;
}

// Waits on the port (for input, when asked) and the event pipe until until, or until the next
// reply is due. With a nanosecond timeout: a reply due in 0.3 ms must not wait a whole
// millisecond.
int Link::WaitOnPort(Clock::time_point until, bool forInput)
{
    const auto now = Clock::now();
    auto end = std::min({until, NextDue(), now + std::chrono::milliseconds(kSliceMs)});
    if (end < now)
        end = now;
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(end - now).count();
    timespec timeout{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
    pollfd fds[2] = {{m_events.WakeFd(), POLLIN, 0}, {m_fd, POLLIN, 0}};
    const int ready = ppoll(fds, forInput ? 2 : 1, &timeout, nullptr);
    return ready > 0 && forInput && (fds[1].revents & POLLIN) ? 1 : 0;
}

bool Link::Fill(int timeoutMs)
{
    const auto deadline =
        timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (Interrupted() || !DeliverDue())
            return false;
        if (Clock::now() >= deadline)
            return false;
        if (WaitOnPort(deadline, true) <= 0)
            continue;
        uint8_t buffer[4096];
        ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        m_transcript.Received(buffer, static_cast<size_t>(n));
        if (!RateMatches()) {
            m_transcript.Note("noise: loader's bit rate differs from the unit's, bytes dropped");
            continue;
        }
        auto now = Clock::now();
        if (m_rxClock < now)
            m_rxClock = now;
        m_input.insert(m_input.end(), buffer, buffer + n);
        return true;
    }
}

bool Link::WaitUntil(Clock::time_point until)
{
    for (;;) {
        if (Interrupted() || !DeliverDue())
            return false;
        if (Clock::now() >= until)
            return true;
        WaitOnPort(until, false);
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

bool Link::ReadByte(uint8_t& byte, int timeoutMs)
{
    if (m_input.empty() && (!CatchUpWithReceiver() || !Fill(timeoutMs)))
        return false;
    if (m_lineRate)
        m_rxClock += ByteTime(1);
    byte = m_input.front();
    m_input.pop_front();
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
            i += take - 1;
            continue;
        }
        if (!ReadByte(data[i], idleMs))
            return false;
    }
    return true;
}

bool Link::WriteNow(const uint8_t* data, size_t length)
{
    m_transcript.Sent(data, length);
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
        const std::vector<uint8_t> bytes = std::move(m_output.front().bytes);
        m_output.pop_front();
        if (!WriteNow(bytes.data(), bytes.size()))
            return false;
    }
    return true;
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
        return !Interrupted() && WriteNow(data, length);
    if (!CatchUpWithReceiver())
        return false;
    const auto now = Clock::now();
    if (m_txClock < now)
        m_txClock = now;
    m_txClock += ByteTime(length);
    m_output.push_back({m_txClock, std::vector<uint8_t>(data, data + length)});
    return DeliverDue();
}

bool Link::Write(const std::string& text)
{
    return Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// One CR ends a line: a loader that reads the announcement of a module loader up to its CR
// must find the binary protocol right behind it, with no stray LF.
bool Link::SendLine(const std::string& text)
{
    return Write(text + "\r");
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
