// Every module loaded through k3xx-flash against the unit simulator at line rate (--line-rate:
// 115200 bit/s, 10 bits per byte, so at most 11,520 bytes/s each way), each timed against the
// line's limit. k3xx-flash runs as a user runs it, with --trace; each module's time is read from
// its trace, from the first byte of its exchange to the last byte of the unit's last answer (the
// settings round trip: the retrieval from its first query to the end of its read, and the restore
// from the first setting sent to the last echo). bench/flash-line-rate.sh runs them (./test does
// not); the figures and their reading are in docs/performance.md.
//
// Counters: wire_bytes the bytes that have to cross the line one after another
//           waits_s    the waits the loader prescribes, and the unit's own fixed start times
//           ideal_s    wire_bytes at 11,520 bytes/s, plus waits_s
//           measured_s the module's time in k3xx-flash's trace
//           ratio      measured_s / ideal_s (1.000 = the line and the prescribed waits are the only limit)
//           sim_turn_ms, ratio_to_sim (the settings round trip) the simulator's own turn-around of one
//                      stop-and-wait exchange, as a bare client meets it, and the ratio against the
//                      limit with it added for each of the restore's exchanges
#include "SimHarness.h"
#include "TempDir.h"

#include "firmware/FirmwareData.h"
#include "serial/WireTrace.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const double LINE_BYTES_PER_S = 11520.0;
const double BOOT_ROM_BYTES_PER_S = 960.0;
const std::string FIRMWARE_DIR = std::string(K3XX_BINARY_DIR) + "/firmware";

// What crosses the line in every module load before the image (CR "Main.Upgrade=Boot" CR, the
// answer "Main.Upgrade=OK" CR), and the waits around the loader program: the loader's 100 ms
// before it, the unit's 30 ms before its announcement (docs/simulator.md).
const double UPGRADE_COMMAND_BYTES = 19 + 16;
const double LOADER_PROGRAM_WAIT_S = 0.100;
const double LOADER_START_S = 0.030;

// One burst of the trace (its "+" lines folded in), or an event of the port.
struct TraceEvent
{
    double first = 0; // seconds since the run started: its first byte
    double last = 0;  // the line of its last bytes
    std::string kind; // TX, RX, BREAK, PURGE, RATE, OPEN, ...
    size_t count = 0;
    std::string bytes; // empty for a summarised block
};

std::vector<TraceEvent> ReadTrace(const std::string& path)
{
    std::vector<TraceEvent> events;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line.substr(0, line.find('|')));
        long long us = 0;
        std::string kind;
        fields >> us >> kind;
        const double at = us / 1e6;
        if (kind != "+" || events.empty())
        {
            TraceEvent event;
            event.first = event.last = at;
            event.kind = kind;
            events.push_back(event);
            if (kind == "TX" || kind == "RX")
            {
                int rate = 0;
                fields >> rate;
            }
            if (kind != "TX" && kind != "RX")
                continue;
        }
        TraceEvent& event = events.back();
        event.last = at;
        std::string token;
        while (fields >> token)
        {
            if (token == "BLOCK")
            {
                size_t n = 0;
                fields >> n;
                event.count += n;
                break;
            }
            event.bytes.push_back(static_cast<char>(std::stoi(token, nullptr, 16)));
            ++event.count;
        }
    }
    return events;
}

size_t FindTx(const std::vector<TraceEvent>& events, size_t from, const std::function<bool(const std::string&)>& match)
{
    for (size_t i = from; i < events.size(); ++i)
    {
        if (events[i].kind == "TX" && match(events[i].bytes))
            return i;
    }
    return events.size();
}

size_t FindKind(const std::vector<TraceEvent>& events, size_t from, const std::string& kind)
{
    for (size_t i = from; i < events.size(); ++i)
    {
        if (events[i].kind == kind)
            return i;
    }
    return events.size();
}

// The last answer of the unit between from and to: where a phase ends.
size_t LastRx(const std::vector<TraceEvent>& events, size_t from, size_t to)
{
    size_t found = events.size();
    for (size_t i = from; i < to && i < events.size(); ++i)
    {
        if (events[i].kind == "RX")
            found = i;
    }
    return found;
}

// The bytes of one direction between two events.
size_t Bytes(const std::vector<TraceEvent>& events, size_t from, size_t to, const std::string& kind)
{
    size_t total = 0;
    for (size_t i = from; i < to && i < events.size(); ++i)
    {
        if (events[i].kind == kind)
            total += events[i].count;
    }
    return total;
}

// The bursts of one direction between two events.
size_t Count(const std::vector<TraceEvent>& events, size_t from, size_t to, const std::string& kind)
{
    size_t total = 0;
    for (size_t i = from; i < to && i < events.size(); ++i)
        total += events[i].kind == kind ? 1 : 0;
    return total;
}

bool Has(const std::string& bytes, const std::string& text)
{
    return bytes.find(text) != std::string::npos;
}

// k3xx-flash as a user runs it, in dir (its log and the user's folder of snapshots there), with a
// trace of every byte; its exit status.
int RunFlash(const std::string& dir, std::vector<std::string> args)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        const int none = open("/dev/null", O_RDONLY);
        const int out = open("flash-out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(none, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        setenv("XDG_DATA_HOME", (dir + "/user-data").c_str(), 1);
        std::vector<char*> argv;
        static std::string path = K3XX_FLASH_PATH;
        argv.push_back(path.data());
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Phase
{
    double measured = 0;
    double wireBytes = 0;
    double waits = 0;
};

void Report(benchmark::State& state, const Phase& phase)
{
    const double ideal = phase.wireBytes / LINE_BYTES_PER_S + phase.waits;
    state.counters["wire_bytes"] = phase.wireBytes;
    state.counters["waits_s"] = phase.waits;
    state.counters["ideal_s"] = ideal;
    state.counters["measured_s"] = phase.measured;
    state.counters["ratio"] = phase.measured / ideal;
}

// A simulated unit at line rate, its own flash work instant (the figures are the loader's and the
// line's), and one k3xx-flash load of it with a trace.
struct FlashRun
{
    TempDir dir;
    std::unique_ptr<simtest::Sim> sim;
    std::vector<TraceEvent> trace;
    int status = -1;

    FlashRun(std::vector<std::string> simOptions, std::vector<std::string> loadOptions)
    {
        simOptions.insert(simOptions.begin(), {"--firmware", FIRMWARE_DIR, "--line-rate", "--work-scale", "0"});
        sim = std::make_unique<simtest::Sim>(simOptions);
        if (sim->PortPath().empty())
            return;
        const std::string tracePath = dir / "trace.txt";
        std::vector<std::string> args = {"load", "--port", sim->PortPath(), "--trace", tracePath};
        args.insert(args.end(), loadOptions.begin(), loadOptions.end());
        status = RunFlash(dir.Path(), args);
        const wxString perPort =
            WireTracePathForPort(wxString::FromUTF8(tracePath.c_str()), wxString::FromUTF8(sim->PortPath().c_str()));
        trace = ReadTrace(std::string(perPort.utf8_str()));
    }
    bool Ok(benchmark::State& state)
    {
        if (status == 0 && !trace.empty())
            return true;
        state.SkipWithError(("k3xx-flash ended with " + std::to_string(status) + "; see " + dir.Path()).c_str());
        return false;
    }

    // From the module's "Main.Upgrade=Boot" to the unit's last answer before the break that ends
    // the attempt.
    bool ModulePhase(Phase& phase, double& txBytes) const
    {
        const size_t start = FindTx(trace, 0, [](const std::string& b) { return Has(b, "Main.Upgrade=Boot"); });
        const size_t reset = FindKind(trace, start, "BREAK");
        const size_t end = LastRx(trace, start, reset);
        if (end >= trace.size())
            return false;
        phase.measured = trace[end].last - trace[start].first;
        txBytes = static_cast<double>(Bytes(trace, start, end + 1, "TX"));
        return true;
    }
};

// What one stop-and-wait exchange with the simulator costs beyond its bytes' time when the loader
// does as little as it can: a bare client on the pseudo-terminal (one write, then poll and read
// until the echo's line end) sends a set command and waits for its echo, 615 times. The
// pseudo-terminal's two hand-overs and the simulator's wake-ups are in it; a real line has neither.
double SimulatorTurnAroundSeconds()
{
    static const double seconds = [] {
        simtest::Sim sim({"--firmware", FIRMWARE_DIR, "--line-rate", "--work-scale", "0"});
        const int fd = sim.PortPath().empty() ? -1 : open(sim.PortPath().c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0)
            return 0.0;
        termios settings{};
        tcgetattr(fd, &settings);
        cfmakeraw(&settings);
        cfsetispeed(&settings, B115200);
        cfsetospeed(&settings, B115200);
        tcsetattr(fd, TCSANOW, &settings);
        const std::string command = "\rMain.Volume=-35\r";
        const int exchanges = 615;
        double beyond = 0;
        for (int i = 0; i < exchanges; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            if (write(fd, command.data(), command.size()) != static_cast<ssize_t>(command.size()))
                return 0.0;
            std::string echo;
            while (echo.empty() || echo.back() != '\r')
            {
                pollfd entry{fd, POLLIN, 0};
                char buffer[64];
                if (poll(&entry, 1, 1000) <= 0)
                    return 0.0;
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    return 0.0;
                echo.append(buffer, static_cast<size_t>(n));
            }
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            beyond += took - (command.size() + echo.size()) / LINE_BYTES_PER_S;
        }
        close(fd);
        return beyond / exchanges;
    }();
    return seconds;
}

// One main load of the carried image through the running firmware with the settings kept around
// it, shared by the image's and the settings' figures.
FlashRun& MainLoadRun()
{
    static FlashRun run({}, {"--main"});
    return run;
}

// The image from "Main.Upgrade=Boot" to its CRC-32. On the line one after another: the upgrade
// exchange, the main loader program and its announcement ("Main.Upgrade=MCU" CR), the 192 blocks,
// the last block's "OK" and the CRC-32; the other acknowledgements come while blocks still go out.
void BM_FlashMainImage(benchmark::State& state)
{
    for (auto _ : state)
    {
        FlashRun& run = MainLoadRun();
        if (!run.Ok(state))
            return;
        Phase phase;
        double tx = 0;
        if (!run.ModulePhase(phase, tx))
        {
            state.SkipWithError("no main load in the trace");
            return;
        }
        phase.wireBytes = UPGRADE_COMMAND_BYTES + MAIN_LOADER_PROGRAM_SIZE + 17 + MCU_IMAGE_SIZE + 2 + 4;
        phase.waits = LOADER_PROGRAM_WAIT_S + LOADER_START_S;
        state.SetIterationTime(phase.measured);
        Report(state, phase);
        state.counters["tx_bytes"] = tx;
    }
}
BENCHMARK(BM_FlashMainImage)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The settings round trip of the same kind of load. The retrieval: the 22 group queries in one
// write, the unit's 615 answer lines after the first ("CR Main? CR", 7 bytes), up to the moment
// the loader drops its input before the upgrade: the read ends on the line that completes the
// keys, and nothing is prescribed after it (the journal written to disk falls in between). The restore: each set command, then its echo, one after the other.
void BM_FlashSettingsRoundTrip(benchmark::State& state)
{
    for (auto _ : state)
    {
        FlashRun& run = MainLoadRun();
        if (!run.Ok(state))
            return;
        const auto& t = run.trace;
        const size_t ask = FindTx(t, 0, [](const std::string& b) { return Has(b, "Main?\rZone2?"); });
        const size_t upgrade = FindTx(t, ask, [](const std::string& b) { return Has(b, "Main.Upgrade=Boot"); });
        size_t quietEnd = upgrade;
        while (quietEnd > ask && t[quietEnd].kind != "PURGE")
            --quietEnd;
        // after the image and the unit's answers to who it is, the first setting sent
        const size_t image = FindKind(t, upgrade, "BREAK");
        const size_t set = FindTx(t, image, [](const std::string& b) {
            return Has(b, "=") && !Has(b, "?") && !Has(b, "Upgrade");
        });
        const size_t after = FindTx(t, set, [](const std::string& b) { return Has(b, "?"); });
        const size_t lastEcho = LastRx(t, set, after);
        if (ask >= t.size() || upgrade >= t.size() || set >= t.size() || lastEcho >= t.size())
        {
            state.SkipWithError("no settings round trip in the trace");
            return;
        }
        const double answers = static_cast<double>(Bytes(t, ask, quietEnd, "RX"));
        const double restore = static_cast<double>(Bytes(t, set, lastEcho + 1, "TX") + Bytes(t, set, lastEcho + 1, "RX"));
        Phase phase;
        phase.measured = (t[quietEnd].first - t[ask].first) + (t[lastEcho].last - t[set].first);
        phase.wireBytes = 7 + answers + restore;
        phase.waits = 0;
        state.SetIterationTime(phase.measured);
        Report(state, phase);
        state.counters["retrieval_s"] = t[quietEnd].first - t[ask].first;
        state.counters["restore_s"] = t[lastEcho].last - t[set].first;
        // The same against the line and the simulator's own turn-around of each of the restore's
        // exchanges, as a bare client meets it.
        const double exchanges = static_cast<double>(Count(t, set, lastEcho + 1, "TX"));
        const double turnAround = SimulatorTurnAroundSeconds();
        state.counters["exchanges"] = exchanges;
        state.counters["sim_turn_ms"] = 1000 * turnAround;
        state.counters["ratio_to_sim"] =
            phase.measured / (phase.wireBytes / LINE_BYTES_PER_S + phase.waits + exchanges * turnAround);
    }
}
BENCHMARK(BM_FlashSettingsRoundTrip)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The main image through the boot ROM of a unit in recovery mode (the image from an S-record
// file, as a recovery needs it), from the boot ROM's version command to the CRC-32. At 9600 bit/s:
// FBh and the 8-character version, B4h and its echo. Then at 115200 bit/s: the ID check and 70h
// (13 bytes) and the two status bytes, the download command with the 165-byte first-stage program
// (169 bytes), the loader's 200 ms (the first stage starts within them, in 60 ms), the main loader
// program and its 30 ms start, its announcement, the image, the last "OK" and the CRC-32.
void BM_FlashMainRecovery(benchmark::State& state)
{
    for (auto _ : state)
    {
        TempDir files;
        const std::string records = files / "main.s28";
        const std::string command = "srec_cat '" + FIRMWARE_DIR + "/mcu_K330_GX40B_DAB.bin' -binary -offset 0xD0000 -o '" +
                                    records + "' -motorola -address-length=3";
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("srec_cat could not write the S-record file");
            return;
        }
        FlashRun run({"--start-recovery"}, {"--mcu", records, "01000100", "--no-restore"});
        if (!run.Ok(state))
            return;
        const auto& t = run.trace;
        const size_t start = FindTx(t, 0, [](const std::string& b) { return b == "\xFB"; });
        const size_t reset = FindKind(t, start, "BREAK");
        const size_t end = LastRx(t, start, reset);
        if (end >= t.size())
        {
            state.SkipWithError("no boot ROM load in the trace");
            return;
        }
        Phase phase;
        phase.measured = t[end].last - t[start].first;
        phase.wireBytes = (1 + 8 + 1 + 1) * LINE_BYTES_PER_S / BOOT_ROM_BYTES_PER_S + 13 + 2 + 169 +
                          MAIN_LOADER_PROGRAM_SIZE + 17 + MCU_IMAGE_SIZE + 2 + 4;
        phase.waits = 0.200 + LOADER_START_S;
        state.SetIterationTime(phase.measured);
        Report(state, phase);
    }
}
BENCHMARK(BM_FlashMainRecovery)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The carried SB70 images (master 193,561 and slave 98,107 words): the upgrade exchange, the DSP
// loader program and its announcement ("Main.Upgrade=DSP" CR), the image mask, per image the unit's
// "OK", the word count and the words, and the two checksums (the board's programming instant).
void BM_FlashDsp(benchmark::State& state)
{
    for (auto _ : state)
    {
        FlashRun run({"--dsp-board", "SB70"}, {"--dsp"});
        if (!run.Ok(state))
            return;
        Phase phase;
        double tx = 0;
        if (!run.ModulePhase(phase, tx))
        {
            state.SkipWithError("no DSP load in the trace");
            return;
        }
        const DspImageRecord& record = DSP_IMAGES[2];
        phase.wireBytes = UPGRADE_COMMAND_BYTES + DSP_LOADER_PROGRAM_SIZE + 17 + 1 +
                          2 * (2 + 4) + 4.0 * (record.masterWords + record.slaveWords) + 2 * 4;
        phase.waits = LOADER_PROGRAM_WAIT_S + LOADER_START_S;
        state.SetIterationTime(phase.measured);
        Report(state, phase);
        state.counters["tx_bytes"] = tx;
    }
}
BENCHMARK(BM_FlashDsp)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The carried GX40 image of an H400 (from its file, as --h400 takes it): the upgrade exchange, the
// GX40 loader program and its announcement ("Main.Upgrade=GX40" CR), 00h and the board's "OK",
// the 4,096 blocks, the last "OK" and the CRC-32.
void BM_FlashGx40(benchmark::State& state)
{
    for (auto _ : state)
    {
        FlashRun run({"--video-board", "H400"}, {"--h400", FIRMWARE_DIR + "/gx40.bin"});
        if (!run.Ok(state))
            return;
        Phase phase;
        double tx = 0;
        if (!run.ModulePhase(phase, tx))
        {
            state.SkipWithError("no GX40 load in the trace");
            return;
        }
        phase.wireBytes = UPGRADE_COMMAND_BYTES + GX40_LOADER_PROGRAM_SIZE + 18 + 1 + 2 + GX40_IMAGE_SIZE + 2 + 4;
        phase.waits = LOADER_PROGRAM_WAIT_S + LOADER_START_S;
        state.SetIterationTime(phase.measured);
        Report(state, phase);
        state.counters["tx_bytes"] = tx;
    }
}
BENCHMARK(BM_FlashGx40)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The carried GX40B image into a board that holds it but for three sectors: the board is given the
// image at full speed first, three of its sectors are changed in the simulator's state, and the
// timed load runs at line rate from that state. The upgrade exchange, the GX40B loader program and
// its announcement ("Main.Upgrade=GX40B" CR), 00h and the 112 current CRC-32s, the sector map and
// its "OK", the three sectors, the last "OK" and the 112 final CRC-32s.
void BM_FlashGx40b(benchmark::State& state)
{
    const size_t sectorSize = 0x10000;
    for (auto _ : state)
    {
        TempDir unit;
        const std::string statePath = unit / "state";
        {
            simtest::Sim prepare({"--firmware", FIRMWARE_DIR, "--state", statePath, "--work-scale", "0"});
            TempDir dir;
            if (prepare.PortPath().empty() || RunFlash(dir.Path(), {"load", "--port", prepare.PortPath(), "--video"}) != 0)
            {
                state.SkipWithError("the base image could not be loaded");
                return;
            }
        }
        // A first line, then sections: a line "<name> <size>", then size raw bytes.
        simtest::Bytes saved = simtest::ReadFileBytes(statePath);
        size_t at = std::string(saved.begin(), saved.end()).find('\n') + 1;
        size_t flash = 0;
        while (at > 0 && at < saved.size() && flash == 0)
        {
            const std::string header(saved.begin() + static_cast<long>(at),
                                     std::find(saved.begin() + static_cast<long>(at), saved.end(), '\n'));
            const size_t size = std::stoul(header.substr(header.find(' ') + 1));
            at += header.size() + 1;
            if (header.rfind("gx40b ", 0) == 0 && size == GX40B_IMAGE_SIZE)
                flash = at;
            at += size;
        }
        if (flash == 0)
        {
            state.SkipWithError("no GX40B flash in the state");
            return;
        }
        for (size_t sector : {5u, 42u, 100u})
            saved[flash + sector * sectorSize + 17] ^= 0xFF;
        simtest::WriteFile(statePath, saved);

        FlashRun run({"--state", statePath}, {"--video"});
        if (!run.Ok(state))
            return;
        Phase phase;
        double tx = 0;
        if (!run.ModulePhase(phase, tx))
        {
            state.SkipWithError("no GX40B load in the trace");
            return;
        }
        phase.wireBytes = UPGRADE_COMMAND_BYTES + GX40B_LOADER_PROGRAM_SIZE + 19 + 1 + 112 * 4 + 112 + 2 +
                          3 * sectorSize + 2 + 112 * 4;
        phase.waits = LOADER_PROGRAM_WAIT_S + LOADER_START_S;
        state.SetIterationTime(phase.measured);
        Report(state, phase);
        state.counters["tx_bytes"] = tx;
    }
}
BENCHMARK(BM_FlashGx40b)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
} // namespace
