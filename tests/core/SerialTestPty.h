// A pseudo-terminal standing in for the cable to the unit: the port under test opens the
// slave side by name, the test plays the unit on the master side, directly or from a scripted
// peer thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
    int Master() const { return m_master; }
    // The test's own descriptor of the port side, for looking at its settings and queue.
    int Slave() const { return m_slave; }

    void Send(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }

    // Plays the steps on a thread of its own; the destructor waits for it.
    void Play(std::vector<Step> script)
    {
        m_peers.emplace_back([this, script = std::move(script)] {
            for (const Step& step : script)
            {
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
            while (m_streaming)
            {
                pollfd entry = {m_master, POLLOUT, 0};
                if (poll(&entry, 1, 20) > 0 && (entry.revents & POLLOUT) != 0)
                {
                    const int flags = fcntl(m_master, F_GETFL);
                    fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
                    const ssize_t n = write(m_master, chunk.data(), chunk.size());
                    fcntl(m_master, F_SETFL, flags);
                    if (n < 0 && errno != EAGAIN)
                        return;
                }
            }
        });
    }

    void StopStreaming() { m_streaming = false; }

    // What the port sent, up to count bytes or until timeoutMs have passed.
    std::string Receive(size_t count, int timeoutMs = 5000)
    {
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (received.size() < count)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            pollfd entry = {m_master, POLLIN, 0};
            if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0)
                break;
            char buffer[4096];
            const size_t want = std::min(sizeof buffer, count - received.size());
            const ssize_t n = read(m_master, buffer, want);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<size_t>(n));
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

    // The unit's end of the cable goes away (adapter pulled, simulator gone).
    void CloseMaster()
    {
        if (m_master >= 0)
            close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_name;
    std::vector<std::thread> m_peers;
    std::atomic<bool> m_streaming{false};
};

inline long long MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}
