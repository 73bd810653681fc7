// A pseudo-terminal standing in for the cable to the unit: the port under test opens the
// slave side by name, the test plays the unit on the master side, directly or from a scripted
// peer thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

class SerialTestPty
{
public:
    // One step of the unit's side: wait delayMs after the previous step, then send bytes.
    struct Step
    {
        int delayMs;
        std::string bytes;
    };

    SerialTestPty()
    {
        char name[256] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        m_name = name;
        // Every wait on the master goes through poll, in short slices, so that no call holds
        // the master's lock for long.
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        // Raw from the start, so that nothing sent before the port is configured is echoed
        // back or edited.
        termios settings;
        tcgetattr(m_slave, &settings);
        cfmakeraw(&settings);
        tcsetattr(m_slave, TCSANOW, &settings);
    }

    ~SerialTestPty()
    {
        StopStreaming();
        for (std::thread& peer : m_peers)
            peer.join();
        CloseMaster();
        if (m_slave >= 0)
            close(m_slave);
    }

    SerialTestPty(const SerialTestPty&) = delete;
    SerialTestPty& operator=(const SerialTestPty&) = delete;

    const std::string& Name() const { return m_name; }
    // The test's own descriptor of the port side, for looking at its settings and queue.
    int Slave() const { return m_slave; }

    // Sends the bytes as the pty takes them; gives up once the master is closed.
    void Send(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size())
        {
            if (SendSome(bytes.data() + done, bytes.size() - done, done) < 0)
                return;
        }
    }

    // Plays the steps on a thread of its own; the destructor waits for it.
    void Play(std::vector<Step> script)
    {
        m_peers.emplace_back([this, script = std::move(script)] {
            for (const Step& step : script)
            {
                if (m_masterClosed)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(step.delayMs));
                Send(step.bytes);
            }
        });
    }

    // Sends byte after byte as fast as the pty takes them, until StopStreaming.
    void StartStreaming(char byte)
    {
        m_streaming = true;
        m_peers.emplace_back([this, byte] {
            const std::string chunk(256, byte);
            size_t sent = 0;
            while (m_streaming)
            {
                if (SendSome(chunk.data(), chunk.size(), sent) < 0)
                    return;
            }
        });
    }

    void StopStreaming() { m_streaming = false; }

    // From now on the unit's end also learns of the port's flushes (the pty's packet mode):
    // Flushes() holds TIOCPKT_FLUSHREAD once the port dropped what it had received, and
    // TIOCPKT_FLUSHWRITE once it dropped what it had written and not yet sent, which a serial
    // line would lose (a pty hands such bytes over all the same).
    void ReportFlushes()
    {
        std::lock_guard<std::mutex> lock(m_masterLock);
        int on = 1;
        if (ioctl(m_master, TIOCPKT, &on) != 0)
            ADD_FAILURE() << "TIOCPKT failed";
        m_packetMode = true;
    }
    int Flushes() const { return m_flushes; }

    // What the port sent, up to count bytes or until timeoutMs have passed.
    std::string Receive(size_t count, int timeoutMs = 5000)
    {
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (received.size() < count && std::chrono::steady_clock::now() < deadline)
        {
            std::lock_guard<std::mutex> lock(m_masterLock);
            if (m_master < 0)
                break;
            // A short timeout is kept: no slice runs past the deadline.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd entry = {m_master, POLLIN, 0};
            if (poll(&entry, 1, static_cast<int>(std::max<long long>(1, std::min<long long>(SLICE_MS, left)))) <= 0)
                continue;
            // In packet mode each read begins with a byte of its own: TIOCPKT_DATA before data,
            // else the flushes that happened.
            char buffer[4096 + 1];
            const size_t header = m_packetMode ? 1 : 0;
            const size_t want = std::min(sizeof buffer - 1, count - received.size()) + header;
            const ssize_t n = read(m_master, buffer, want);
            if (n < 0 && errno == EAGAIN)
                continue;
            if (n <= 0)
                break;
            if (m_packetMode && buffer[0] != TIOCPKT_DATA)
            {
                m_flushes |= buffer[0];
                continue;
            }
            received.append(buffer + header, static_cast<size_t>(n) - header);
        }
        return received;
    }

    // Waits until the port side holds at least count received bytes.
    bool WaitQueued(int count, int timeoutMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;)
        {
            int queued = 0;
            if (ioctl(m_slave, FIONREAD, &queued) == 0 && queued >= count)
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // The unit's end of the cable goes away (adapter pulled, simulator gone). Peers still
    // playing stop sending: the descriptor is never written after it is closed, so a number
    // that the system hands out again cannot be written by mistake.
    void CloseMaster()
    {
        std::lock_guard<std::mutex> lock(m_masterLock);
        if (m_master >= 0)
            close(m_master);
        m_master = -1;
        m_masterClosed = true;
    }

private:
    static constexpr int SLICE_MS = 20;

    // Writes what the pty takes of length bytes now (waiting at most one slice for room) and
    // adds it to done; -1 once the master is closed or failed.
    int SendSome(const char* bytes, size_t length, size_t& done)
    {
        std::lock_guard<std::mutex> lock(m_masterLock);
        if (m_master < 0)
            return -1;
        const ssize_t n = write(m_master, bytes, length);
        if (n > 0)
        {
            done += static_cast<size_t>(n);
            return 0;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
        {
            pollfd entry = {m_master, POLLOUT, 0};
            poll(&entry, 1, SLICE_MS);
            return 0;
        }
        return -1;
    }

    std::mutex m_masterLock;
    int m_master = -1;
    int m_slave = -1;
    std::string m_name;
    std::vector<std::thread> m_peers;
    std::atomic<bool> m_streaming{false};
    std::atomic<bool> m_masterClosed{false};
    bool m_packetMode = false;
    std::atomic<int> m_flushes{0};
};

inline long long MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}
