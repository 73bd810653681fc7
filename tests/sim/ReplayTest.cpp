// k3xx-sim --replay with traces written here line by line: a trace comes from a user, so one it
// cannot read is refused at start with the number of the line, a trace cut off in its last line
// plays up to the cut, and the session played goes on across a lost port and its return.
#include "SimHarness.h"

#include <memory>
#include <thread>

using namespace simtest;

namespace {

const std::string kModelQuery = "\rMain.Model?\r";
const std::string kModelAnswer = "Main.Model=K330\r";
const std::string kSerialQuery = "\rMain.Serial?\r";
const std::string kSerialAnswer = "Main.Serial=K3X0012345\r"; // 16 bytes on a line, 7 on the next

// Lines as the loader writes them (README.md, "A wire trace for support").
std::string Event(long long us, const std::string& text)
{
    char time[24];
    std::snprintf(time, sizeof time, "%12lld ", us);
    return time + text + "\n";
}

std::string Burst(long long us, const char* kind, const std::string& bytes)
{
    std::string lines;
    for (size_t start = 0; start < bytes.size(); start += 16) {
        char head[48];
        if (start == 0)
            std::snprintf(head, sizeof head, "%12lld %s    %6d  ", us, kind, 115200);
        else
            std::snprintf(head, sizeof head, "%12lld +             ", us + 10);
        std::string hex;
        std::string text;
        for (size_t i = start; i < bytes.size() && i < start + 16; ++i) {
            char pair[4];
            std::snprintf(pair, sizeof pair, "%02x ", static_cast<unsigned char>(bytes[i]));
            hex += pair;
            text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? bytes[i] : '.';
        }
        hex.resize(48, ' ');
        lines += head + hex + " |" + text + "|\n";
    }
    return lines;
}

std::string ModelExchange(const std::string& port, int format = 2)
{
    return "# k3xx wire trace, format " + std::to_string(format) + "\n" + Event(100, "PORT  " + port) +
           Event(110, "OPEN  115200") + Event(120, "PURGE input") + Burst(200, "TX", kModelQuery) +
           Burst(300, "RX", kModelAnswer);
}

std::string SerialExchange(long long us)
{
    return Burst(us, "TX", kSerialQuery) + Burst(us + 100, "RX", kSerialAnswer);
}

// Waits until the file holds text; false after timeoutMs (a hang, not a measure).
bool WaitForText(const std::string& path, const std::string& text, int timeoutMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (ReadText(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// k3xx-sim --replay trace started: either it took the trace (said PORT, then stopped here) or it
// ended by itself, with its exit status and what it wrote to standard error.
struct Start {
    bool took = false;
    int status = -1; // the exit status, -1 when it did not exit normally (an abort)
    std::string error;
};

Start StartReplay(const std::string& trace)
{
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        for (int fd : {out[0], out[1], err[0], err[1]})
            close(fd);
        execl(K3XX_SIM_PATH, K3XX_SIM_PATH, "--replay", trace.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Start start;
    std::string output;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    // Until both pipes end (it exited) or it says PORT (it runs); the bound only catches a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((fds[0].fd >= 0 || fds[1].fd >= 0) && output.find("PORT ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        if (poll(fds, 2, 100) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                continue;
            }
            (i == 0 ? output : start.error).append(buffer, static_cast<size_t>(n));
        }
    }
    start.took = output.find("PORT ") != std::string::npos;
    if (start.took || fds[0].fd >= 0 || fds[1].fd >= 0)
        kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    start.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (const pollfd& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    return start;
}

} // namespace

// A line the replay cannot read, amid good ones, stops the simulator at start with its number: a
// damaged field is not skipped (for the replay to blame a later line), no field throws, and no
// length from the file is taken for more than the longest piece a unit takes in one go (a loader
// program: 4 + 65535 bytes).
TEST(SimReplay, ATraceLineThatCannotBeReadIsRefusedWithItsNumber)
{
    const struct {
        std::string line;
        std::string named; // what the message quotes; empty: the trace is taken
    } cases[] = {
        {"         400 TX    115200  BLOCK 1024 bytes, CRC-32 zzzzzzzz", "\"zzzzzzzz\""},
        {"         400 TX    115200  BLOCK 99999999999 bytes, CRC-32 117b69de", "99999999999"},
        {"         400 TX    115200  BLOCK -1 bytes, CRC-32 117b69de", "\"-1\""},
        {"         400 TX    115200  BLOCK 65540 bytes, CRC-32 117b69de", "65540"},
        {"         400 TX    115200  BLOCK 65539 bytes, CRC-32 117b69de", ""},
        {"        4x00 TX    115200  0d                                               |.|", "\"4x00\""},
        {"         400 QX    115200  0d                                               |.|", "\"QX\""},
        {"         400 TX    115200", "no bytes"},
        {"         400 RX    115200  0d 4d 6                                          |.M.|", "\"6\""},
        {"# k3xx wire trace, format 3", "format \"3\""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string trace = ModelExchange("/dev/ttyUSB0") + c.line + "\n" + SerialExchange(900000);
        WriteFile(dir / "trace.txt", Bytes(trace.begin(), trace.end()));
        const Start start = StartReplay(dir / "trace.txt");
        if (c.named.empty()) {
            EXPECT_TRUE(start.took) << c.line << "\n" << start.error;
            continue;
        }
        EXPECT_FALSE(start.took) << c.line;
        EXPECT_EQ(start.status, 2) << c.line << "\n" << start.error;
        // after the header and the five lines of the Model exchange
        const std::string head = "k3xx-sim: " + (dir / "trace.txt") + ":7: ";
        EXPECT_EQ(start.error.rfind(head, 0), 0u) << c.line << "\n" << start.error;
        EXPECT_NE(start.error.find(c.named), std::string::npos) << c.line << "\n" << start.error;
    }
}

// A trace whose writer was stopped ends in the middle of a line: the replay plays every whole
// byte before the cut, and says where the trace was cut. Here the unit's answer to the serial
// number query is cut at points through its second line ("+  30 31 32 33 34 35 0d |012345.|").
TEST(SimReplay, ATraceCutOffInItsLastLinePlaysUpToTheCut)
{
    const std::string whole = ModelExchange("/dev/ttyUSB0") + SerialExchange(900000);
    const size_t lastLine = whole.rfind('\n', whole.size() - 2) + 1;
    const std::string last = whole.substr(lastLine);
    const struct {
        std::string cutAfter; // the last line up to and with this
        size_t answered;      // bytes of the answer played
    } cases[] = {
        {"      9", 16},         // in the time
        {"10 +", 16},            // after the kind
        {"30 31 3", 18},         // in a byte
        {"30 31 32", 19},        // after a byte
        {"0d  ", 23},            // before the text column
        {"|0123", 23},           // in the text column
        {"|012345.|", 23},       // the whole line, only its line end missing
    };
    for (const auto& c : cases) {
        const size_t at = last.find(c.cutAfter);
        ASSERT_NE(at, std::string::npos) << c.cutAfter;
        const std::string trace = whole.substr(0, lastLine + at + c.cutAfter.size());
        TempDir dir;
        WriteFile(dir / "trace.txt", Bytes(trace.begin(), trace.end()));
        Sim sim({"--replay", dir / "trace.txt", "--transcript", dir / "unit.txt"});
        ASSERT_FALSE(sim.PortPath().empty()) << c.cutAfter;
        Port port;
        ASSERT_TRUE(port.Open(sim.PortPath(), B115200));
        port.Write(kModelQuery);
        EXPECT_TRUE(port.Expect(kModelAnswer, 5000)) << c.cutAfter;
        port.Write(kSerialQuery);
        // Once the replay has ended, what it played is all there is.
        ASSERT_TRUE(WaitForText(dir / "unit.txt", "the trace has ended")) << c.cutAfter;
        const Bytes answer = port.Read(64, 500);
        EXPECT_EQ(std::string(answer.begin(), answer.end()), kSerialAnswer.substr(0, c.answered)) << c.cutAfter;
        sim.Stop();
        const bool cut = c.cutAfter.back() != '|';
        EXPECT_EQ(ReadText(dir / "unit.txt").find("cut off in line 9") != std::string::npos, cut) << c.cutAfter;
    }
}

// The session played goes on where the loader's port went: the adapter pulled (LOST) and back,
// under another name or its own, and a port closed and another one opened (a trace of format 1,
// which shows a pulled adapter only as its CLOSE). Where the trace lost the port, the replay pulls
// the adapter once the loader is where the trace's was: writing again after the answer (the
// trace's write failed), or waiting after it (the trace's read failed); it plugs the adapter back
// where the loader opened its port again.
TEST(SimReplay, TheSessionGoesOnAcrossALostPortAndItsReturn)
{
    const std::string back = Event(900010, "OPEN  115200") + Event(900020, "PURGE input") + SerialExchange(900100);
    const std::string lostOnWrite =
        Event(400, "TXFAIL 0 of 14 bytes written: input/output error") + Event(401, "LOST");
    enum class Loss { None, OnWrite, OnRead };
    const struct {
        const char* name;
        std::string trace;
        Loss loss;
    } cases[] = {
        {"lost on a write, back under another name",
         ModelExchange("/dev/ttyUSB0") + lostOnWrite + Event(900000, "PORT  /dev/ttyUSB1") + back, Loss::OnWrite},
        {"lost on a read, back under its own name", ModelExchange("/dev/ttyUSB0") + Event(401, "LOST") + back,
         Loss::OnRead},
        {"closed, another port opened",
         ModelExchange("/dev/ttyUSB0", 1) + Event(400, "CLOSE") + Event(900000, "PORT  /dev/ttyUSB1") + back,
         Loss::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "trace.txt", Bytes(c.trace.begin(), c.trace.end()));
        const std::string link = dir / "tty";
        Sim sim({"--replay", dir / "trace.txt", "--link", link, "--transcript", dir / "unit.txt"});
        ASSERT_FALSE(sim.PortPath().empty());
        auto port = std::make_unique<Port>();
        ASSERT_TRUE(port->Open(link, B115200));
        port->Write(kModelQuery);
        EXPECT_TRUE(port->Expect(kModelAnswer, 5000));
        if (c.loss != Loss::None) {
            if (c.loss == Loss::OnWrite)
                port->Write(kSerialQuery);
            ASSERT_TRUE(port->HungUp(20000));
            // back at the same link, as a returning adapter is found again
            port.reset();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            for (;;) {
                port = std::make_unique<Port>();
                if (port->Open(link, B115200) || std::chrono::steady_clock::now() > deadline)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        port->Write(kSerialQuery);
        EXPECT_TRUE(port->Expect(kSerialAnswer, 5000));
        sim.Stop();
        const std::string transcript = ReadText(dir / "unit.txt");
        EXPECT_NE(transcript.find("replay: the trace has ended"), std::string::npos) << transcript;
        EXPECT_EQ(transcript.find("differs"), std::string::npos) << transcript;
        EXPECT_EQ(transcript.find("adapter pulled") != std::string::npos, c.loss != Loss::None) << transcript;
    }
}
