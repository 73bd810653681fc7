// A scripted client for the unit simulator: starts k3xx-sim in a temporary directory, opens its
// pseudo-terminal like a loader would and speaks the unit's protocols byte by byte.
#pragma once

#include "TempDir.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;

// CRC-32 as zlib computes it: reflected polynomial 0xEDB88320, through a table.
inline uint32_t Crc32(const uint8_t* data, size_t length)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

inline void WriteFile(const std::string& path, const Bytes& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A whole text file (a log, a transcript); empty when it cannot be read.
inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One section of the simulator's state file ("<name> <size>" line, then the raw bytes).
inline Bytes StateSection(const std::string& path, const std::string& name)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        const size_t size = std::stoul(line.substr(space + 1));
        Bytes data(size);
        in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size));
        if (line.substr(0, space) == name)
            return data;
    }
    return {};
}

// key=value lines (a settings section or file) as a map; lines without "=" are skipped.
inline std::map<std::string, std::string> ParseSettingLines(const Bytes& text)
{
    std::map<std::string, std::string> values;
    std::istringstream in(std::string(text.begin(), text.end()));
    for (std::string line; std::getline(in, line);)
    {
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// 32-bit words as the DSP flash holds them, least significant byte first.
inline Bytes LittleEndianWords(const uint32_t* words, size_t count)
{
    Bytes bytes;
    bytes.reserve(count * 4);
    for (size_t i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<uint8_t>(words[i] >> (8 * b)));
    return bytes;
}

// A loader program of the given total size: 2 bytes for the unit, the count of the rest MSB first.
inline Bytes LoaderProgram(size_t size)
{
    Bytes p(size);
    for (size_t i = 0; i < size; ++i)
        p[i] = static_cast<uint8_t>(i * 7 + 3);
    p[2] = static_cast<uint8_t>((size - 4) >> 8);
    p[3] = static_cast<uint8_t>(size - 4);
    return p;
}

constexpr size_t kMainLoaderSize = 2683;
constexpr size_t kDspLoaderSize = 2261;
constexpr size_t kGx40LoaderSize = 2297;
constexpr size_t kGx40bLoaderSize = 2443;

constexpr size_t kMainSize = 0x30000;
constexpr size_t kConfigOffset = 0x2FFD8;
constexpr size_t kGx40Size = 0x80000;
constexpr size_t kSectorSize = 0x10000;
constexpr size_t kSectorCount = 112;
constexpr uint8_t kIdCode[7] = {0x4B, 0x33, 0x58, 0x58, 0x2D, 0x49, 0x44};
constexpr uint32_t kIdOffsets[7] = {0x2FFDF, 0x2FFE3, 0x2FFEB, 0x2FFEF, 0x2FFF3, 0x2FFF7, 0x2FFFB};

// Images of its own for a tiny manifest, so that no test depends on the build's firmware.
struct Firmware {
    Bytes main;          // key K330_GX40B_DAB, v2.01; configuration word 0x01000100
    Bytes gx40;          // v3.02
    Bytes gx40b;         // v4.06; sectors 5, 6 and 111 erased (FFh), the rest patterned
    std::vector<uint32_t> dspMaster; // SB70, v5.05b
    std::vector<uint32_t> dspSlave;

    static Bytes Pattern(size_t size, uint32_t seed)
    {
        Bytes b(size);
        uint32_t x = seed;
        for (auto& v : b) {
            x = x * 1103515245u + 12345u;
            v = static_cast<uint8_t>(x >> 16);
        }
        return b;
    }
    static Bytes LittleEndian(const std::vector<uint32_t>& words)
    {
        Bytes b;
        for (uint32_t w : words)
            for (int i = 0; i < 4; ++i)
                b.push_back(static_cast<uint8_t>(w >> (8 * i)));
        return b;
    }

    explicit Firmware(const TempDir& dir)
    {
        main = Pattern(kMainSize, 1);
        for (int i = 0; i < 7; ++i)
            main[kIdOffsets[i]] = kIdCode[i];
        const uint8_t word[4] = {0x01, 0x00, 0x01, 0x00};
        std::copy(word, word + 4, main.begin() + kConfigOffset);
        gx40 = Pattern(kGx40Size, 2);
        gx40b = Pattern(kSectorSize * kSectorCount, 3);
        for (size_t s : {5, 6, 111})
            std::fill(gx40b.begin() + s * kSectorSize, gx40b.begin() + (s + 1) * kSectorSize, 0xFF);
        for (uint32_t i = 0; i < 300; ++i)
            dspMaster.push_back(i * 0x01010101u + 7);
        for (uint32_t i = 0; i < 200; ++i)
            dspSlave.push_back(0xF0000000u - i);

        WriteFile(dir / "main.bin", main);
        WriteFile(dir / "gx40.bin", gx40);
        WriteFile(dir / "gx40b.bin", gx40b);
        WriteFile(dir / "master.bin", LittleEndian(dspMaster));
        WriteFile(dir / "slave.bin", LittleEndian(dspSlave));
        std::ofstream manifest(dir / "manifest.txt");
        manifest << "# test images\n"
                    "mcu K330_GX40B_DAB main.bin v2.01\n"
                    "gx40 H400 gx40.bin v3.02\n"
                    "gx40b H450 gx40b.bin v4.06\n"
                    "dsp-master SB70 master.bin v5.05b\n"
                    "dsp-slave SB70 slave.bin v5.05b\n";
    }
};

// The loader's end of the cable.
class Port {
public:
    ~Port()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Open(const std::string& path, speed_t rate)
    {
        m_fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        if (m_fd < 0)
            return false;
        termios tio{};
        tcgetattr(m_fd, &tio);
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tcsetattr(m_fd, TCSANOW, &tio);
        return SetRate(rate);
    }
    bool SetRate(speed_t rate)
    {
        termios tio{};
        tcgetattr(m_fd, &tio);
        cfsetspeed(&tio, rate);
        return tcsetattr(m_fd, TCSANOW, &tio) == 0;
    }
    void Write(const Bytes& data)
    {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = write(m_fd, data.data() + done, data.size() - done);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }
    void Write(const std::string& text) { Write(Bytes(text.begin(), text.end())); }
    void WriteByte(uint8_t b) { Write(Bytes{b}); }
    void Command(const std::string& text) { Write("\r" + text + "\r"); }

    // Up to n bytes within timeoutMs in total.
    Bytes Read(size_t n, int timeoutMs)
    {
        Bytes out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < n) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left < 0)
                left = 0;
            pollfd fd{m_fd, POLLIN, 0};
            if (poll(&fd, 1, left) <= 0)
                break;
            uint8_t buffer[65536];
            size_t want = std::min(sizeof buffer, n - out.size());
            ssize_t got = read(m_fd, buffer, want);
            if (got <= 0)
                break;
            out.insert(out.end(), buffer, buffer + got);
        }
        return out;
    }
    bool Expect(const std::string& text, int timeoutMs)
    {
        Bytes got = Read(text.size(), timeoutMs);
        return std::string(got.begin(), got.end()) == text;
    }
    bool ReadWord32(uint32_t& value, int timeoutMs)
    {
        Bytes b = Read(4, timeoutMs);
        if (b.size() != 4)
            return false;
        value = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
        return true;
    }
    // The next non-empty line (CR or LF end it); empty after timeoutMs without one.
    std::string ReadLine(int timeoutMs)
    {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            Bytes b = Read(1, left);
            if (b.empty())
                break;
            if (b[0] == '\r' || b[0] == '\n') {
                if (!line.empty())
                    return line;
                continue;
            }
            line += static_cast<char>(b[0]);
        }
        return "";
    }
    // Skips other lines until one equals text.
    bool WaitLine(const std::string& text, int timeoutMs)
    {
        for (;;) {
            std::string line = ReadLine(timeoutMs);
            if (line.empty())
                return false;
            if (line == text)
                return true;
        }
    }
    std::string Query(const std::string& key)
    {
        Command(key + "?");
        for (;;) {
            std::string line = ReadLine(2000);
            if (line.empty())
                return "<no answer>";
            if (line.rfind(key + "=", 0) == 0)
                return line.substr(key.size() + 1);
        }
    }
    // Blocks of blockSize with at most window unacknowledged; the number of "OK" read.
    size_t SendBlocks(const uint8_t* data, size_t length, size_t blockSize, size_t window, int timeoutMs)
    {
        size_t outstanding = 0, acks = 0;
        for (size_t pos = 0; pos < length; pos += blockSize) {
            if (outstanding >= window) {
                if (!Expect("OK", timeoutMs))
                    return acks;
                ++acks;
                --outstanding;
            }
            Write(Bytes(data + pos, data + std::min(length, pos + blockSize)));
            ++outstanding;
        }
        for (; outstanding > 0; --outstanding, ++acks)
            if (!Expect("OK", timeoutMs))
                return acks;
        return acks;
    }
    // "Main.Upgrade=Boot", the loader program 100 ms after the confirmation (the unit's
    // firmware needs a moment to hand over), and its announcement.
    bool EnterLoader(size_t programSize, const std::string& announcement)
    {
        Command("Main.Upgrade=Boot");
        if (!WaitLine("Main.Upgrade=OK", 3000))
            return false;
        usleep(100000);
        Write(LoaderProgram(programSize));
        return WaitLine(announcement, 3000);
    }
    // The bytes one at a time, gapMs apart (after the last one as well).
    void WritePaced(const Bytes& bytes, int gapMs)
    {
        for (uint8_t b : bytes) {
            WriteByte(b);
            usleep(static_cast<useconds_t>(gapMs) * 1000);
        }
    }
    // The boot ROM's bit-rate adjustment: 16 x 00h and B0h, gapMs apart; true when B0h came back.
    bool AdjustBitRate(int gapMs = 20)
    {
        WritePaced(Bytes(16, 0x00), gapMs);
        WriteByte(0xB0);
        return Read(1, 500) == Bytes{0xB0};
    }
    // The bit-rate adjustment at 9600 bit/s, repeated until B0h is echoed, as a power cycle
    // takes effect a moment after it was asked for.
    bool SyncBootRom()
    {
        if (!SetRate(B9600))
            return false;
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (AdjustBitRate())
                return true;
        }
        return false;
    }
    // The far end hung up (the adapter pulled) within timeoutMs; what came before is dropped.
    bool HungUp(int timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd fd{m_fd, POLLIN, 0};
            if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0)
                return false;
            if (fd.revents & (POLLHUP | POLLERR))
                return true;
            uint8_t buffer[256];
            if (read(m_fd, buffer, sizeof buffer) <= 0)
                return true;
        }
    }
    // Nothing but line ends arrives within ms.
    bool Quiet(int ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0)
                return true;
            Bytes b = Read(1, left);
            if (!b.empty() && b[0] != '\r' && b[0] != '\n')
                return false;
        }
    }

private:
    int m_fd = -1;
};

// One simulator process, ended with SIGTERM when the test is done.
class Sim {
public:
    explicit Sim(std::vector<std::string> args) { Start(std::move(args)); }
    ~Sim() { Stop(); }
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    void Start(std::vector<std::string> args)
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            static std::string path = K3XX_SIM_PATH;
            argv.push_back(path.data());
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        // The first line is "PORT <path>", once the firmware images are read. That takes a
        // moment, far longer under a sanitizer on a busy machine: the limit only catches a hang.
        std::string line;
        char c = 0;
        pollfd fd{out[0], POLLIN, 0};
        while (poll(&fd, 1, 60000) > 0 && read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        if (line.rfind("PORT ", 0) == 0)
            m_port = line.substr(5);
    }
    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        // a simulator stopped by a test takes the signal only once it runs again
        kill(m_pid, SIGCONT);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
    }
    void Signal(int sig) { kill(m_pid, sig); }
    const std::string& PortPath() const { return m_port; }
    int ExitCode() const { return m_exitCode; }

private:
    pid_t m_pid = -1;
    std::string m_port;
    int m_exitCode = -1;
};

} // namespace simtest
