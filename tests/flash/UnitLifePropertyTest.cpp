// A unit's life over several k3xx-flash runs. One case is one simulated unit (a generated table
// and manner, tests/support/SettingsCases.h, a state file and serial number of its own) and a
// generated sequence of 2 to 5 runs that share the user's folder: main loads (carried, from a
// file, through the boot ROM after a power cycle into it), a backup restored, a plain `load`;
// each run struck by a generated fault: a group slow over its first answer, a line lost to noise,
// the PC dying (SIGKILL), Ctrl+C (once or twice), the adapter pulled at a byte (plugged back or
// not), a new firmware slow to start. The unit is switched off and on between runs (its simulator
// started again from its state, with the next run's options), as a user does after a run. The
// sequence ends with a clean main load, after a clean recovery when the unit is in its boot ROM.
//
// The promises, read from the unit's state file:
//  - after the last run the unit runs its firmware and holds every setting it held before the
//    first run, byte for byte (its new firmware starts from the factory settings: only the loader
//    can have put them back);
//  - after every run: exit status 0 only when the main firmware asked for went in and is the
//    image, the unit holds every setting it held before the first run and no journal of it is
//    open; while the unit lacks any of them (or after a run that erased its main flash and left
//    it incomplete) an open journal in the user's folder holds them, whatever ended the run; and a
//    run that ended by itself with another status names a file that holds them.
//
// A failure prints the seed and the sequence with what each run did and said; it plays again with
//   K3XX_PROPERTY_SEED=<seed> K3XX_PROPERTY_CASES=1 k3xx_flash_tests --gtest_filter=UnitLifeProperty.*
// Cases play side by side, each in a process of its own, which writes its report to a file.
#include "CarriedImages.h"
#include "FlashProcess.h"
#include "SettingsCases.h"
#include "SimHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
using flashtest::FlashProcess;
using namespace settingscases;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string FIRMWARE_DIR = std::string(K3XX_BINARY_DIR) + "/firmware";
// Programming time of a main block: 192 of them give a strike in the image room to land in.
const int MAIN_BLOCK_MS = 8;
// Cases at a time: they mostly wait on their units.
const int SIDE_BY_SIDE = 8;
// A run that takes longer than this hangs (a whole case takes about a minute).
const int RUN_BOUND_MS = 150000;
// Where the bytes the unit receives fall, roughly: the settings read from the first (after the
// detection), the image from the second (its loader program and 192 blocks), the write-back
// from the third.
const long READ_FROM_BYTE = 60;
const long IMAGE_FROM_BYTE = 400;
const long WRITE_BACK_FROM_BYTE = 199600;

enum class Kind
{
    LoadMain,      // load --main
    LoadFile,      // load --mcu FILE
    Recovery,      // power cycle into the boot ROM, then load --mcu FILE
    BackupRestore, // backup-settings FILE, then restore-settings FILE
    LoadOnly       // load: what is not current, and an open journal finished
};
enum class Fault
{
    None,
    GroupPause, // --group-pause GROUP:MS
    LoseLine,   // --lose-line KEY
    Kill,       // SIGKILL at a moment of a phase
    Interrupt,  // SIGINT at a moment of a phase, sometimes a second one
    Unplug,     // --unplug-at-byte N, with or without --plug-back-ms
    SlowStart   // --start-ms
};
enum class Phase
{
    Read,
    Image,
    WriteBack
};

struct Run
{
    Kind kind = Kind::LoadMain;
    Fault fault = Fault::None;
    Phase phase = Phase::Read;
    int delayMs = 0;             // Kill, Interrupt: after the phase began
    int secondInterruptMs = -1;  // Interrupt: a second Ctrl+C this long after the first
    long unplugAtByte = 0;       // Unplug: at this byte, or
    int unplugAfterBlock = 0;    // after this block of the main image (1 to 192)
    int plugBackMs = 0;          // Unplug: 0, the adapter stays out
    std::string group;           // GroupPause
    int pauseMs = 0;
    std::string lostKey;         // LoseLine
    int lostTimes = 1;
    int startMs = 0;             // SlowStart
    bool terminal = false;       // standard input a terminal: the test answers as the user
    bool faultOnRestore = false; // BackupRestore: the restore takes the fault, else the backup
};

const char* KindName(Kind kind)
{
    switch (kind)
    {
    case Kind::LoadMain: return "load --main";
    case Kind::LoadFile: return "load --mcu FILE";
    case Kind::Recovery: return "power cycle into the boot ROM, load --mcu FILE";
    case Kind::BackupRestore: return "backup-settings, restore-settings";
    case Kind::LoadOnly: return "load";
    }
    return "";
}

const char* PhaseName(Phase phase)
{
    return phase == Phase::Read ? "read" : phase == Phase::Image ? "image" : "write-back";
}

std::string Describe(const Run& run)
{
    std::string text = KindName(run.kind);
    const std::string where =
        run.kind == Kind::BackupRestore ? (run.faultOnRestore ? " (in the restore)" : " (in the backup)") : "";
    switch (run.fault)
    {
    case Fault::None: text += ", no fault"; break;
    case Fault::GroupPause:
        text += ", --group-pause " + run.group + ":" + std::to_string(run.pauseMs) + where;
        break;
    case Fault::LoseLine:
        text += ", --lose-line " + run.lostKey + (run.lostTimes > 1 ? " twice" : "") + where;
        break;
    case Fault::Kill:
        text += ", SIGKILL " + std::to_string(run.delayMs) + " ms into the " + PhaseName(run.phase) + where;
        break;
    case Fault::Interrupt:
        text += ", Ctrl+C " + std::to_string(run.delayMs) + " ms into the " + PhaseName(run.phase);
        if (run.secondInterruptMs >= 0)
            text += " and again " + std::to_string(run.secondInterruptMs) + " ms later";
        text += where;
        break;
    case Fault::Unplug:
        text += (run.unplugAfterBlock > 0 ? ", adapter pulled after main block " + std::to_string(run.unplugAfterBlock)
                                          : ", adapter pulled at byte " + std::to_string(run.unplugAtByte)) +
                " (" + PhaseName(run.phase) + ")" +
                (run.plugBackMs > 0 ? ", plugged back after " + std::to_string(run.plugBackMs) + " ms"
                                    : ", not plugged back") +
                where;
        break;
    case Fault::SlowStart: text += ", --start-ms " + std::to_string(run.startMs) + where; break;
    }
    if (run.terminal)
        text += ", on a terminal";
    return text;
}

int Uniform(std::mt19937_64& random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}
bool Chance(std::mt19937_64& random, double p)
{
    return std::bernoulli_distribution(p)(random);
}

// The bytes of the set commands that write the table back.
long WriteBackBytes(const UnitTable& table)
{
    long bytes = 0;
    for (const auto& entry : table.values)
        bytes += static_cast<long>(entry.first.size() + entry.second.size() + 3);
    return bytes;
}

Run RandomRun(std::mt19937_64& random, const UnitTable& table)
{
    Run run;
    const int kind = Uniform(random, 0, 99);
    run.kind = kind < 15   ? Kind::LoadMain
               : kind < 50 ? Kind::LoadFile
               : kind < 65 ? Kind::Recovery
               : kind < 85 ? Kind::BackupRestore
                           : Kind::LoadOnly;
    const int fault = Uniform(random, 0, 99);
    run.fault = fault < 16   ? Fault::None
                : fault < 28 ? Fault::GroupPause
                : fault < 40 ? Fault::LoseLine
                : fault < 56 ? Fault::Kill
                : fault < 72 ? Fault::Interrupt
                : fault < 88 ? Fault::Unplug
                             : Fault::SlowStart;
    const int phase = Uniform(random, 0, 99);
    run.phase = phase < 30 ? Phase::Read : phase < 65 ? Phase::Image : Phase::WriteBack;
    // A unit in its boot ROM is not read.
    if (run.kind == Kind::Recovery && run.phase == Phase::Read)
        run.phase = Phase::Image;
    run.faultOnRestore = Chance(random, 0.5);
    if (run.kind == Kind::BackupRestore)
        run.phase = run.faultOnRestore ? Phase::WriteBack : Phase::Read;
    run.terminal = Chance(random, 0.5);
    switch (run.fault)
    {
    case Fault::None: break;
    case Fault::GroupPause:
    {
        std::set<std::string> groups;
        for (const auto& entry : table.values)
            groups.insert(entry.first.substr(0, entry.first.find('.')));
        auto at = groups.begin();
        std::advance(at, Uniform(random, 0, static_cast<int>(groups.size()) - 1));
        run.group = *at;
        // Past a second the group answers nothing to the first query.
        const int pauses[] = {400, 1100, 1500, 2500, 4000};
        run.pauseMs = pauses[Uniform(random, 0, 4)];
        break;
    }
    case Fault::LoseLine:
    {
        if (Chance(random, 0.2))
            run.lostKey = Chance(random, 0.5) ? "Main.Serial" : "Main.Version";
        else
        {
            auto at = table.values.begin();
            std::advance(at, Uniform(random, 0, static_cast<int>(table.values.size()) - 1));
            run.lostKey = at->first;
        }
        run.lostTimes = Chance(random, 0.3) ? 2 : 1;
        break;
    }
    case Fault::Kill:
    case Fault::Interrupt:
        run.delayMs = run.phase == Phase::Read    ? Uniform(random, 0, 800)
                      : run.phase == Phase::Image ? Uniform(random, 0, 192 * MAIN_BLOCK_MS)
                                                  : Uniform(random, 0, 120);
        if (run.fault == Fault::Interrupt && Chance(random, 0.35))
            run.secondInterruptMs = Uniform(random, 20, 1500);
        break;
    case Fault::Unplug:
    {
        const long writeBack = WriteBackBytes(table);
        if (run.kind == Kind::BackupRestore)
            run.unplugAtByte = run.faultOnRestore
                                   ? std::uniform_int_distribution<long>(40, 40 + writeBack)(random)
                                   : std::uniform_int_distribution<long>(READ_FROM_BYTE, IMAGE_FROM_BYTE)(random);
        else
            run.unplugAtByte =
                run.phase == Phase::Read
                    ? std::uniform_int_distribution<long>(READ_FROM_BYTE, IMAGE_FROM_BYTE)(random)
                : run.phase == Phase::Image
                    ? std::uniform_int_distribution<long>(IMAGE_FROM_BYTE, WRITE_BACK_FROM_BYTE)(random)
                    : std::uniform_int_distribution<long>(WRITE_BACK_FROM_BYTE, WRITE_BACK_FROM_BYTE + writeBack)(random);
        // Or at a block of the image, the last one now and then: the unit then has it whole and
        // restarts on it unheard.
        if (run.kind != Kind::BackupRestore && run.phase == Phase::Image && Chance(random, 0.5))
            run.unplugAfterBlock = Chance(random, 0.25) ? 192 : Uniform(random, 1, 192);
        if (Chance(random, 0.6))
        {
            run.plugBackMs = Uniform(random, 300, 3000);
            // Only a run on a terminal waits for the adapter.
            run.terminal = true;
        }
        break;
    }
    case Fault::SlowStart: run.startMs = Uniform(random, 500, 6000); break;
    }
    return run;
}

// The version the build carries of one kind and key of its manifest ("dsp-master SB70").
std::string CarriedVersion(const std::string& kindAndKey)
{
    std::ifstream manifest(FIRMWARE_DIR + "/manifest.txt");
    for (std::string line; std::getline(manifest, line);)
    {
        std::istringstream fields(line);
        std::string kind, key, file, version;
        fields >> kind >> key >> file >> version;
        if (kind + " " + key == kindAndKey)
            return version;
    }
    return "";
}

// The state file with one section's bytes replaced.
bool ReplaceStateSection(const std::string& path, const std::string& name, const simtest::Bytes& bytes)
{
    const simtest::Bytes whole = simtest::ReadFileBytes(path);
    std::string text(whole.begin(), whole.end());
    size_t at = text.find('\n');
    if (at == std::string::npos)
        return false;
    std::string out = text.substr(0, at + 1);
    bool replaced = false;
    for (++at; at < text.size();)
    {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return false;
        const std::string header = text.substr(at, end - at);
        const size_t space = header.find(' ');
        const size_t size = std::stoul(header.substr(space + 1));
        if (header.substr(0, space) == name)
        {
            out += name + " " + std::to_string(bytes.size()) + "\n" + std::string(bytes.begin(), bytes.end());
            replaced = true;
        }
        else
            out += text.substr(at, end + 1 - at + size);
        at = end + 1 + size;
    }
    simtest::WriteFile(path, simtest::Bytes(out.begin(), out.end()));
    return replaced;
}

// What the unit holds now, from its state file (the simulator stopped).
struct UnitNow
{
    std::map<std::string, std::string> settings; // the table's keys only
    bool mainComplete = false;
    bool mainIsImage = false; // the carried image, but for the configuration word the loader stamps
};

// One unit and the folders of its life.
struct Life
{
    UnitTable table;
    UnitManner manner;
    std::string serial;
    std::string unitDir;
    std::string state;
    std::string link;
    std::string user;  // XDG_DATA_HOME of every run
    std::string store; // the user's folder of settings
    std::string records;
    simtest::Bytes image;
    std::vector<std::string> baseArgs;
    int starts = 0;
    int runs = 0;
    // Figures over the case, for the soak's tally.
    int throughBootRom = 0;
    int journalsFinished = 0;
    int powerCyclesAnswered = 0;
    bool broken = false;

    UnitNow Now() const
    {
        UnitNow now;
        const auto all = simtest::ParseSettingLines(simtest::StateSection(state, "settings"));
        for (const auto& entry : table.values)
            if (all.count(entry.first) != 0)
                now.settings[entry.first] = all.at(entry.first);
        now.mainComplete = simtest::ParseSettingLines(simtest::StateSection(state, "meta"))["main.complete"] != "0";
        simtest::Bytes main = simtest::StateSection(state, "main");
        simtest::Bytes carried = image;
        if (main.size() == carried.size())
        {
            for (size_t i = simtest::kConfigOffset; i < simtest::kConfigOffset + 4; ++i)
                main[i] = carried[i] = 0;
            now.mainIsImage = main == carried;
        }
        return now;
    }
};

// The files a text names (absolute, or relative to folder) that exist.
std::vector<std::string> NamedFiles(const std::string& text, const std::string& folder)
{
    std::vector<std::string> files;
    static const std::regex name(R"([^\s'"`]*settings-[^\s'"`]*?\.txt)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it)
    {
        std::string path = it->str();
        if (!path.empty() && path[0] != '/')
            path = folder + "/" + path;
        std::error_code error;
        if (fs::is_regular_file(path, error))
            files.push_back(path);
    }
    return files;
}

std::vector<std::string> OpenJournals(const Life& life)
{
    std::vector<std::string> open;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(life.store, error))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind("settings-" + life.serial + "-", 0) == 0 && name.size() > 9 &&
            name.compare(name.size() - 9, 9, ".open.txt") == 0)
            open.push_back(entry.path().string());
    }
    return open;
}

// The newest closed snapshot of the unit in the user's folder (names sort by their time), or empty.
std::string NewestClosedSnapshot(const Life& life)
{
    std::string newest;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(life.store, error))
    {
        const std::string name = entry.path().filename().string();
        const bool closed = name.size() > 9 && name.compare(name.size() - 9, 9, ".open.txt") != 0 &&
                            name.compare(name.size() - 4, 4, ".txt") == 0;
        if (name.rfind("settings-" + life.serial + "-", 0) == 0 && closed &&
            (newest.empty() || name > fs::path(newest).filename().string()))
            newest = entry.path().string();
    }
    return newest;
}

// A recovery through the boot ROM left its mark: the run that recovered the unit did not write its
// settings back, and the next detection on the port offers the newest snapshot.
bool RecoveryMarked(const Life& life)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(life.store, error))
        if (entry.path().filename().string().rfind("recovery-", 0) == 0)
            return true;
    return false;
}

bool AnySnapshot(const Life& life)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(life.store, error))
        if (entry.path().filename().string().rfind("settings-" + life.serial + "-", 0) == 0)
            return true;
    return false;
}

// The first of files that holds every value of needed; empty when none does.
std::string HoldingFile(const std::vector<std::string>& files, const std::map<std::string, std::string>& needed)
{
    for (const std::string& file : files)
        if (Differences(needed, simtest::ParseSettingLines(simtest::ReadFileBytes(file))).empty())
            return file;
    return "";
}

// The lines of a program's output and log worth reading in a report.
std::string Excerpt(const std::string& text, size_t lastLines)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find('%') == std::string::npos)
            lines.push_back(line);
    std::string out;
    for (size_t i = lines.size() > lastLines ? lines.size() - lastLines : 0; i < lines.size(); ++i)
        out += "      | " + lines[i] + "\n";
    return out;
}

// What happened in one program's run, as the test saw it.
struct Played
{
    int status = -1;
    bool killed = false;
    int interrupts = 0;
    bool hung = false;
    bool simulatorFailed = false;
    bool imageWentIn = false; // the unit programmed a whole main image meanwhile
    double seconds = 0;
    std::string notes;        // the test's own actions, for the report
    std::string error;
    std::string output;
    std::string log;
};

// Watches a transcript as the simulator writes it: the moment each phase began.
class TranscriptWatch
{
public:
    explicit TranscriptWatch(std::string path) : m_path(std::move(path)) {}

    void Poll()
    {
        std::ifstream in(m_path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(m_offset));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        m_offset += text.size();
        m_pending += text;
        for (size_t end; (end = m_pending.find('\n')) != std::string::npos;)
        {
            Line(m_pending.substr(0, end));
            m_pending.erase(0, end + 1);
        }
    }
    bool Began(Phase phase) const { return m_began.count(phase) != 0; }
    Clock::time_point When(Phase phase) const { return m_began.at(phase); }
    bool ImageProgrammed() const { return m_programmed; }
    bool Has(const std::string& text) const { return m_notes.find(text) != std::string::npos; }

private:
    void Line(const std::string& line)
    {
        static const std::regex groupQuery(R"(<- .*\\x0D[A-Za-z0-9]+\?)");
        static const std::regex setCommand(R"(<- \\x0D(?!Main\.Power=|Main\.Upgrade=)[A-Za-z0-9.]+=)");
        const auto now = Clock::now();
        if (!Began(Phase::Read) && std::regex_search(line, groupQuery))
            m_began[Phase::Read] = now;
        if (!Began(Phase::Image) && line.find("-> Main.Upgrade=MCU") != std::string::npos)
            m_began[Phase::Image] = now;
        if (!Began(Phase::WriteBack) && std::regex_search(line, setCommand))
            m_began[Phase::WriteBack] = now;
        if (line.find(" == ") != std::string::npos)
        {
            m_notes += line + "\n";
            m_programmed = m_programmed || line.find("main loader: image programmed") != std::string::npos;
        }
    }

    std::string m_path;
    size_t m_offset = 0;
    std::string m_pending;
    std::map<Phase, Clock::time_point> m_began;
    bool m_programmed = false;
    std::string m_notes;
};

// One program of a run against the unit, its simulator started for it from the state file.
Played Play(Life& life, const std::vector<std::string>& command, const std::string& folder, const Run& run,
            bool struck, bool intoBootRom)
{
    Played played;
    const std::string transcript = life.unitDir + "/transcript-" + std::to_string(++life.starts) + ".txt";
    std::vector<std::string> args = life.baseArgs;
    args.insert(args.end(), {"--transcript", transcript});
    if (struck)
    {
        switch (run.fault)
        {
        case Fault::GroupPause:
            args.insert(args.end(), {"--group-pause", run.group + ":" + std::to_string(run.pauseMs)});
            break;
        case Fault::LoseLine:
            for (int i = 0; i < run.lostTimes; ++i)
                args.insert(args.end(), {"--lose-line", run.lostKey});
            break;
        case Fault::Unplug:
            if (run.unplugAfterBlock > 0)
                args.insert(args.end(), {"--unplug-after-main-block", std::to_string(run.unplugAfterBlock)});
            else
                args.insert(args.end(), {"--unplug-at-byte", std::to_string(run.unplugAtByte)});
            if (run.plugBackMs > 0)
                args.insert(args.end(), {"--plug-back-ms", std::to_string(run.plugBackMs)});
            break;
        case Fault::SlowStart: args.insert(args.end(), {"--start-ms", std::to_string(run.startMs)}); break;
        default: break;
        }
    }
    simtest::Sim sim(args);
    if (sim.PortPath().empty())
    {
        played.simulatorFailed = true;
        return played;
    }
    TranscriptWatch watch(transcript);
    if (intoBootRom)
    {
        sim.Signal(SIGUSR2);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline && !watch.Has("power cycle into recovery"))
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            watch.Poll();
        }
    }

    std::vector<std::string> full = command;
    full.insert(full.begin() + 1, {"--port", life.link});
    const std::string user = life.user;
    FlashProcess flash(full, folder, run.terminal, [&user] { setenv("XDG_DATA_HOME", user.c_str(), 1); });
    const auto started = Clock::now();
    const bool strikes = struck && (run.fault == Fault::Kill || run.fault == Fault::Interrupt);
    Clock::time_point struckAt{};
    bool first = false, second = false;
    size_t cyclesAsked = 0, waitsAsked = 0;
    Clock::time_point waitSince{};
    const auto ms = [&started](Clock::time_point at) {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(at - started).count());
    };
    while (flash.Pump(5))
    {
        watch.Poll();
        const auto now = Clock::now();
        if (strikes && !first && watch.Began(run.phase) &&
            now >= watch.When(run.phase) + std::chrono::milliseconds(run.delayMs))
        {
            first = true;
            struckAt = now;
            flash.Signal(run.fault == Fault::Kill ? SIGKILL : SIGINT);
            played.killed = run.fault == Fault::Kill;
            played.interrupts += run.fault == Fault::Interrupt;
            played.notes += std::string(run.fault == Fault::Kill ? "killed" : "Ctrl+C") + " at " + ms(now) + " ms; ";
        }
        if (first && !second && run.fault == Fault::Interrupt && run.secondInterruptMs >= 0 &&
            now >= struckAt + std::chrono::milliseconds(run.secondInterruptMs))
        {
            second = true;
            flash.Signal(SIGINT);
            ++played.interrupts;
            played.notes += "Ctrl+C again at " + ms(now) + " ms; ";
        }
        if (run.terminal)
        {
            const std::string& error = flash.Error();
            size_t cycles = 0, waits = 0;
            for (size_t at = 0; (at = error.find("then press Enter, or q to give up", at)) != std::string::npos; ++at)
                ++cycles;
            for (size_t at = 0; (at = error.find("waiting for it; q and Enter gives up", at)) != std::string::npos;
                 ++at)
                ++waits;
            if (cycles > cyclesAsked)
            {
                // Switched off and on, as asked; a unit that keeps failing is given up on.
                cyclesAsked = cycles;
                if (cyclesAsked <= 3)
                {
                    sim.Signal(SIGUSR1);
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    flash.TypeLine("");
                    ++life.powerCyclesAnswered;
                    played.notes += "power-cycled as asked at " + ms(now) + " ms; ";
                }
                else
                {
                    flash.TypeLine("q");
                    played.notes += "gave up the power cycle at " + ms(now) + " ms; ";
                }
            }
            if (waits > waitsAsked)
            {
                waitsAsked = waits;
                waitSince = now;
            }
            // An adapter that stays out is given up on; one plugged back is waited for.
            if (waitSince != Clock::time_point{} &&
                now >= waitSince + std::chrono::milliseconds(run.plugBackMs > 0 ? run.plugBackMs + 10000 : 500))
            {
                waitSince = {};
                flash.TypeLine("q");
                played.notes += "gave up waiting for the adapter at " + ms(now) + " ms; ";
            }
        }
        if (now >= started + std::chrono::milliseconds(RUN_BOUND_MS))
        {
            played.hung = true;
            flash.Signal(SIGKILL);
            played.notes += "did not end within " + std::to_string(RUN_BOUND_MS) + " ms: killed; ";
            break;
        }
    }
    if (strikes && !first)
        played.notes += std::string("the ") + PhaseName(run.phase) + " did not begin or the run ended first; ";
    played.status = flash.Finish(10000);
    played.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    watch.Poll();
    sim.Stop();
    played.imageWentIn = watch.ImageProgrammed();
    played.error = flash.Error();
    played.output = flash.Output();
    played.log = simtest::ReadText(folder + "/log.txt");
    if (played.error.find("found a unit in recovery mode") != std::string::npos)
        ++life.throughBootRom;
    if (played.error.find("an earlier load left") != std::string::npos)
        ++life.journalsFinished;
    return played;
}

// The first of lines, cut short (a value may run to kilobytes of escaped bytes), and how many follow.
std::string FirstOf(const std::vector<std::string>& lines)
{
    if (lines.empty())
        return "";
    const std::string& first = lines.front();
    return (first.size() > 240 ? first.substr(0, 240) + "..." : first) +
           (lines.size() > 1 ? " (and " + std::to_string(lines.size() - 1) + " more)" : "");
}

// The promises after one program's run; what broke, one line each.
std::vector<std::string> CheckRun(const Life& life, const Played& played, const UnitNow& before, const UnitNow& now,
                                  bool wantsMain, bool startedInBootRom, const std::string& folder)
{
    std::vector<std::string> broken;
    const std::vector<std::string> lacking = Differences(life.table.values, now.settings);
    const bool hardStop = played.killed || played.interrupts >= 2;
    if (played.simulatorFailed)
        return {"the simulator did not start"};
    if (played.hung)
        broken.push_back("the run hung");
    if (played.status == 0)
    {
        if (wantsMain && !(now.mainComplete && now.mainIsImage))
            broken.push_back("exit 0, but the unit's main flash is not the image");
        if (wantsMain && !played.imageWentIn)
            broken.push_back("exit 0, but no main image went into the unit in this run");
        if (!lacking.empty())
            broken.push_back("exit 0 with " + std::to_string(lacking.size()) +
                             " settings not in the unit: " + FirstOf(lacking));
        const std::vector<std::string> open = OpenJournals(life);
        if (!open.empty())
            broken.push_back("exit 0 with a journal of the unit still open: " + FirstOf(open));
    }
    // What the unit lacks, and all of it when this run erased the main flash of a running unit and
    // left it so: its next firmware starts from the factory settings. (A unit that came to the run
    // in its boot ROM could not be read: what it holds is as the run found it.)
    std::map<std::string, std::string> needed;
    if (before.mainComplete && !now.mainComplete && !startedInBootRom)
        needed = life.table.values;
    for (const auto& entry : life.table.values)
        if (now.settings.count(entry.first) == 0 || now.settings.at(entry.first) != entry.second)
            needed.insert(entry);
    if (needed.empty())
        return broken;
    // A recovery cut off before the unit could say who it is (its new firmware had not answered
    // yet) cannot name the unit's file: it leaves its mark, and the unit's open journal (from an
    // earlier run) or else its newest snapshot holds what the unit lacks; the next detection on
    // the port writes it back (the last run proves it).
    const std::string newest = NewestClosedSnapshot(life);
    if (startedInBootRom && played.status != 0 && RecoveryMarked(life) &&
        (!HoldingFile(OpenJournals(life), needed).empty() || (!newest.empty() && !HoldingFile({newest}, needed).empty())))
        return broken;
    // Until the unit has them back they are the unit's own, in an open journal that a later run
    // finishes (whatever ended this one).
    if (HoldingFile(OpenJournals(life), needed).empty())
        broken.push_back("the " + std::to_string(needed.size()) + " settings the unit lacks" +
                         (now.mainComplete ? ": " + FirstOf(lacking) + "," : " (its main flash is incomplete)") +
                         " are in no open journal in the user's folder");
    // A run that ends by itself says where they are.
    if (!hardStop && played.status != 0 &&
        HoldingFile(NamedFiles(played.error + "\n" + played.output, folder), needed).empty())
        broken.push_back("exit " + std::to_string(played.status) + " without naming a file that holds the " +
                         std::to_string(needed.size()) + " settings the unit lacks");
    return broken;
}

// One case: the sequence as played, with what broke.
std::string PlayLife(uint64_t seed, Life& life)
{
    std::mt19937_64 random(seed);
    life.table = RandomTable(random);
    life.manner = RandomManner(random);
    life.serial = "K3XL" + std::to_string(seed);
    TempDir unitDir, runsDir;
    life.unitDir = unitDir.Path();
    life.state = unitDir / "state";
    life.link = unitDir / "tty";
    life.user = runsDir / "user";
    life.store = life.user + "/k3xx-loader/settings";
    life.records = MainImageRecords(unitDir);
    life.image = simtest::ReadFileBytes(CarriedFiles()["mcu K330_GX40B_DAB"]);
    if (life.records.empty() || life.image.size() != simtest::kMainSize)
        return "the carried main image or its S-record file is missing";
    // Only the main firmware is behind the carried one: a plain load loads nothing else.
    life.baseArgs = {"--firmware", FIRMWARE_DIR, "--state", life.state, "--serial", life.serial, "--link", life.link,
                     "--loader-idle-ms", "300", "--work-scale", "0", "--main-block-ms", std::to_string(MAIN_BLOCK_MS),
                     "--dsp-version", CarriedVersion("dsp-master SB70"), "--video-version",
                     CarriedVersion("gx40b H450")};
    const std::vector<std::string> manner = life.manner.SimArgs();
    life.baseArgs.insert(life.baseArgs.end(), manner.begin(), manner.end());

    // The unit as it comes: its settings, and a main flash that is not the carried image.
    {
        const std::string settingsFile = unitDir / "unit-settings.txt";
        std::ofstream(settingsFile, std::ios::binary) << SettingsFileText(life.table);
        std::vector<std::string> args = life.baseArgs;
        args.insert(args.end(), {"--settings-file", settingsFile});
        simtest::Sim fresh(args);
        if (fresh.PortPath().empty())
            return "the simulator did not start";
    }
    simtest::Bytes main = simtest::StateSection(life.state, "main");
    for (size_t i = 0x1000; i < 0x9000 && i < main.size(); ++i)
        main[i] ^= 0x5A;
    if (!ReplaceStateSection(life.state, "main", main))
        return "the state file has no main flash";

    std::vector<Run> runs(static_cast<size_t>(Uniform(random, 2, 5)));
    for (Run& run : runs)
        run = RandomRun(random, life.table);
    Run clean;
    clean.kind = Kind::LoadMain;
    clean.terminal = Chance(random, 0.5);

    std::string report = "unit " + life.serial + ", " + std::to_string(life.table.customCount) +
                         " settings of its own; manner:";
    for (const std::string& arg : manner)
        report += " " + arg;
    report += "\n";
    bool failed = false;
    int brokenRuns = 0; // the output of the first two is in the report: later ones tend to follow from them
    UnitNow now = life.Now();
    const auto playRun = [&](Run run, const char* label) {
        const std::string folder = runsDir / ("run-" + std::to_string(++life.runs));
        fs::create_directories(folder);
        std::string drawn;
        if (run.kind == Kind::Recovery && !AnySnapshot(life))
        {
            // Forced into its boot ROM with no copy of its settings anywhere, the unit would lose
            // them by the user's hand: a load from the file instead.
            drawn = " (drawn as a recovery, but no snapshot of the unit exists yet)";
            run.kind = Kind::LoadFile;
        }
        report += std::string("  ") + label + " " + std::to_string(life.runs) + ": " + Describe(run) + drawn + "\n";
        struct Program
        {
            std::vector<std::string> command;
            bool struck;
        };
        std::vector<Program> programs;
        const std::string backup = folder + "/backup.txt";
        switch (run.kind)
        {
        case Kind::LoadMain: programs.push_back({{"load", "--main"}, true}); break;
        case Kind::LoadFile:
        case Kind::Recovery: programs.push_back({{"load", "--mcu", life.records}, true}); break;
        case Kind::LoadOnly: programs.push_back({{"load"}, true}); break;
        case Kind::BackupRestore:
            programs.push_back({{"backup-settings", backup}, !run.faultOnRestore});
            programs.push_back({{"restore-settings", backup}, run.faultOnRestore});
            break;
        }
        for (size_t p = 0; p < programs.size(); ++p)
        {
            const UnitNow before = now;
            // A plain load loads the main firmware when the unit does not run the carried one.
            const bool wantsMain = run.kind == Kind::LoadMain || run.kind == Kind::LoadFile ||
                                   run.kind == Kind::Recovery ||
                                   (run.kind == Kind::LoadOnly && !(before.mainComplete && before.mainIsImage));
            const Played played =
                Play(life, programs[p].command, folder, run, programs[p].struck, run.kind == Kind::Recovery);
            now = life.Now();
            const std::vector<std::string> broken = CheckRun(life, played, before, now, wantsMain,
                                                           run.kind == Kind::Recovery || !before.mainComplete, folder);
            char took[32];
            std::snprintf(took, sizeof took, " after %.1f s", played.seconds);
            report += "    " + programs[p].command[0] + ": exit " + std::to_string(played.status) + took +
                      (played.notes.empty() ? "" : "; " + played.notes) + (now.mainComplete ? "" : " unit in its boot ROM") +
                      "\n";
            for (const std::string& line : broken)
                report += "    BROKEN: " + line + "\n";
            failed = failed || !broken.empty();
            if (!broken.empty() && ++brokenRuns <= 2)
            {
                report += "    its output:\n" + Excerpt(played.error, 40) + "    its log.txt:\n" + Excerpt(played.log, 40);
            }
            // A restore needs the backup.
            if (run.kind == Kind::BackupRestore && p == 0 && played.status != 0)
            {
                report += "    restore-settings: not run, the backup failed\n";
                break;
            }
        }
    };
    for (const Run& run : runs)
        playRun(run, "run");
    if (!now.mainComplete)
    {
        Run recovery;
        recovery.kind = Kind::Recovery;
        playRun(recovery, "clean run");
    }
    playRun(clean, "clean run");
    const std::vector<std::string> lacking = Differences(life.table.values, now.settings);
    if (!now.mainComplete || !lacking.empty())
    {
        failed = true;
        report += "  BROKEN after the last run: " +
                  (now.mainComplete ? "" : std::string("the unit is in its boot ROM; ")) +
                  std::to_string(lacking.size()) + " settings it held before the first run are not in it" +
                  (lacking.empty() ? "" : ": " + FirstOf(lacking)) + "\n";
    }
    life.broken = failed;
    // K3XX_PROPERTY_KEEP=<folder>: a broken case's folders (state, transcripts, runs with their
    // log.txt, the user's folder) are kept there for a look.
    const char* keep = std::getenv("K3XX_PROPERTY_KEEP");
    if (failed && keep != nullptr && *keep != '\0')
    {
        const fs::path into = fs::path(keep) / std::to_string(seed);
        std::error_code error;
        fs::create_directories(into, error);
        fs::copy(unitDir.Path(), into / "unit", fs::copy_options::recursive, error);
        fs::copy(runsDir.Path(), into / "runs", fs::copy_options::recursive, error);
        report += "  its folders: " + into.string() + "\n";
    }
    return report;
}

TEST(UnitLifeProperty, OverSequencesOfRunsAndFaultsTheSettingsStayWithTheUnitAndExitZeroMeansDone)
{
    const uint64_t firstSeed = FirstSeed(51407);
    const int cases = CaseCount(8);
    // K3XX_PROPERTY_VERBOSE=1 prints the sequences that held as well.
    const char* verboseText = std::getenv("K3XX_PROPERTY_VERBOSE");
    const bool verbose = verboseText != nullptr && std::string(verboseText) == "1";
    TempDir reports;
    std::map<pid_t, int> playing;
    const auto reportOf = [&reports](int i) { return reports / ("case-" + std::to_string(i)); };
    std::map<int, int> exitOf;
    const auto reap = [&] {
        int status = 0;
        const pid_t pid = wait(&status);
        if (pid > 0 && playing.count(pid) != 0)
        {
            exitOf[playing[pid]] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            playing.erase(pid);
        }
    };
    for (int i = 0; i < cases; ++i)
    {
        while (static_cast<int>(playing.size()) >= SIDE_BY_SIDE)
            reap();
        std::fflush(stdout);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            {
                const uint64_t seed = firstSeed + static_cast<uint64_t>(i);
                Life life;
                const std::string report = PlayLife(seed, life);
                std::ofstream out(reportOf(i), std::ios::binary);
                out << (life.broken ? "broken" : "held") << " " << life.runs << " " << life.throughBootRom << " "
                    << life.journalsFinished << " " << life.powerCyclesAnswered << "\n"
                    << report;
            }
            _exit(0);
        }
        playing[pid] = i;
    }
    while (!playing.empty())
        reap();

    int runs = 0, throughBootRom = 0, journals = 0, cycles = 0;
    for (int i = 0; i < cases; ++i)
    {
        const uint64_t seed = firstSeed + static_cast<uint64_t>(i);
        std::ifstream in(reportOf(i), std::ios::binary);
        std::string verdict;
        int r = 0, b = 0, j = 0, c = 0;
        in >> verdict >> r >> b >> j >> c;
        in.ignore(1);
        const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        runs += r;
        throughBootRom += b;
        journals += j;
        cycles += c;
        if (verdict == "held")
        {
            if (verbose)
                std::printf("seed %llu held:\n%s", static_cast<unsigned long long>(seed), report.c_str());
            continue;
        }
        ADD_FAILURE() << "seed " << seed << " (K3XX_PROPERTY_SEED=" << seed
                      << " K3XX_PROPERTY_CASES=1 plays it again): "
                      << (verdict.empty() ? "the case ended without a report (exit " + std::to_string(exitOf[i]) + ")"
                                          : "a promise broke")
                      << "\n" << report;
    }
    std::printf("%d unit-life sequences, %d runs, %d through the boot ROM, %d open journals finished, %d power "
                "cycles answered\n",
                cases, runs, throughBootRom, journals, cycles);
}
} // namespace
