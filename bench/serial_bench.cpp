// What the serial layer itself costs on a pseudo-terminal (the unit simulator's cable): one
// text reply read line-wise, and a bulk binary read. A real line at 115200 bit/s moves a
// byte every 87 us, so these figures say how much of the line time is ours.
#include "serial/ComPort.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace
{
// A 30-character reply and its line end.
const std::string REPLY = "Main.Version=v1.37 beta 12 XYZ\r";
static_assert(sizeof("Main.Version=v1.37 beta 12 XYZ") - 1 == 30, "30 characters");

class Pty
{
public:
    Pty()
    {
        char name[256] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0)
        {
            termios settings;
            tcgetattr(m_slave, &settings);
            cfmakeraw(&settings);
            tcsetattr(m_slave, TCSANOW, &settings);
            m_name = name;
        }
    }
    ~Pty()
    {
        close(m_master);
        close(m_slave);
    }
    const std::string& Name() const { return m_name; }
    int Master() const { return m_master; }

    void Send(const std::string& bytes) const
    {
        if (write(m_master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::abort();
    }

    void WaitQueued(int count) const
    {
        int queued = 0;
        while (ioctl(m_slave, FIONREAD, &queued) == 0 && queued < count)
            std::this_thread::yield();
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_name;
};

// The unit sends its reply and the loader reads it as a line: write, pty hand-over, read.
void BM_ReadLine30CharacterReply(benchmark::State& state)
{
    Pty pty;
    CComPort port;
    if (!port.Open(pty.Name(), 115200))
    {
        state.SkipWithError("cannot open pty");
        return;
    }
    wxString line;
    for (auto _ : state)
    {
        pty.Send(REPLY);
        if (!port.ReadLine(line, 1000) || line.length() != 30)
        {
            state.SkipWithError("reply not read");
            break;
        }
    }
}
BENCHMARK(BM_ReadLine30CharacterReply);

// Only the read: the reply is already in the receive queue when ReadLine starts.
void BM_ReadLine30CharacterReplyQueued(benchmark::State& state)
{
    Pty pty;
    CComPort port;
    if (!port.Open(pty.Name(), 115200))
    {
        state.SkipWithError("cannot open pty");
        return;
    }
    wxString line;
    for (auto _ : state)
    {
        state.PauseTiming();
        pty.Send(REPLY);
        pty.WaitQueued(static_cast<int>(REPLY.size()));
        state.ResumeTiming();
        if (!port.ReadLine(line, 1000) || line.length() != 30)
        {
            state.SkipWithError("reply not read");
            break;
        }
    }
}
BENCHMARK(BM_ReadLine30CharacterReplyQueued);

// Read of 64 KiB while a peer keeps the pty full.
void BM_Read64KiB(benchmark::State& state)
{
    Pty pty;
    CComPort port;
    if (!port.Open(pty.Name(), 115200))
    {
        state.SkipWithError("cannot open pty");
        return;
    }
    std::atomic<bool> running{true};
    std::thread peer([&] {
        const std::vector<char> chunk(4096, 'x');
        fcntl(pty.Master(), F_SETFL, fcntl(pty.Master(), F_GETFL) | O_NONBLOCK);
        while (running)
        {
            pollfd entry = {pty.Master(), POLLOUT, 0};
            if (poll(&entry, 1, 20) > 0)
                (void)!write(pty.Master(), chunk.data(), chunk.size());
        }
    });
    const int size = 64 * 1024;
    std::vector<unsigned char> buffer(size);
    for (auto _ : state)
    {
        int count = 0;
        if (!port.Read(buffer.data(), size, &count, 5000))
        {
            state.SkipWithError("short read");
            break;
        }
    }
    running = false;
    peer.join();
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_Read64KiB)->Unit(benchmark::kMicrosecond);
}
