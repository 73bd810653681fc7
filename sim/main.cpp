// k3xx-sim: one K3XX unit at the far end of a pseudo-terminal.
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Events.h"
#include "Flash.h"
#include "Link.h"
#include "Manifest.h"
#include "Options.h"
#include "Protocols.h"
#include "Replay.h"
#include "Settings.h"
#include "Transcript.h"
#include "Unit.h"

namespace {

std::string VideoToken(const std::string& board)
{
    if (board == "H400")
        return "GX40";
    return "GX40B";
}

uint32_t DefaultConfigWord(const Options& o)
{
    if (o.model != "K310")
        return 0x01000100;
    return o.videoBoard == "H450" ? 0x00000000 : 0x10000000;
}

std::string DefaultDspVersion(const std::string& board)
{
    if (board == "SB60")
        return "v1.01c";
    if (board == "SB60q")
        return "v1.01e";
    if (board == "SB70q")
        return "v1.04d";
    return "v1.04b";
}

using SettingLines = std::vector<std::pair<std::string, SettingValue>>;

// A unit as it leaves the factory for this run: the manifest's main image for its build (or a
// blank program memory that holds only the configuration word and the ID code), empty boards.
// Its settings are the defaults, then the settings file's lines, then the --setting options.
void FreshUnit(const Options& o, const Manifest& manifest, const SettingLines& fileSettings, FlashModel& flash)
{
    flash.build = o.build.empty() ? o.model + "_" + VideoToken(o.videoBoard) + "_" + o.tuner : o.build;
    if (auto image = manifest.Find("mcu", flash.build); image && image->content.size() == kMainSize) {
        flash.main = image->content;
    } else {
        for (size_t i = 0; i < kIdAddresses.size(); ++i)
            flash.main[kIdAddresses[i] - kMainBase] = o.idCode[i];
        const uint8_t resetVector[3] = {0x00, 0x00, 0x0D}; // 0D0000h, the start of program memory
        std::copy(resetVector, resetVector + 3, flash.main.begin() + kMainResetVector);
    }
    flash.SetConfigWord(o.config.empty() ? DefaultConfigWord(o) : std::stoul(o.config, nullptr, 16));
    flash.mainComplete = true;
    flash.versionBeforeLoad[MODULE_MAIN_FLASH] = o.mainVersion;
    flash.versionBeforeLoad[MODULE_DSP_FLASH] = o.dspVersion.empty() ? DefaultDspVersion(o.dspBoard) : o.dspVersion;
    flash.versionBeforeLoad[MODULE_GX40_FLASH] = o.videoVersion.empty() ? "v1.01" : o.videoVersion;
    flash.versionBeforeLoad[MODULE_GX40B_FLASH] = o.videoVersion.empty() ? "v1.05" : o.videoVersion;
    flash.settings = DefaultSettings();
    flash.settings["Tuner.AMStep"] = o.tuner == "DAB" ? "9" : "10";
    for (const auto& [key, value] : fileSettings)
        flash.settings[key] = value;
    for (const auto& [key, value] : o.settings)
        flash.settings[key] = value;
}

class Pty {
public:
    ~Pty() { Close(); }
    // The loader's end hangs up, and its device node goes.
    void Close()
    {
        if (m_master >= 0)
            close(m_master);
        if (m_slave >= 0)
            close(m_slave);
        m_master = -1;
        m_slave = -1;
    }
    // The sim keeps the slave open too, so that the master does not hang up between clients.
    bool Open()
    {
        char name[256];
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            return false;
        m_name = name;
        termios tio{};
        tcgetattr(m_slave, &tio);
        cfmakeraw(&tio);
        cfsetspeed(&tio, B115200);
        tcsetattr(m_slave, TCSANOW, &tio);
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        return true;
    }
    int Master() const { return m_master; }
    int Slave() const { return m_slave; }
    const std::string& Name() const { return m_name; }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_name;
};

// A hung unit still takes bytes off the line (they are lost), so a loader's writes never block.
void DiscardUntilPowerCycle(Link& link)
{
    uint8_t ignored = 0;
    while (link.ReadByte(ignored, -1)) {
    }
}

const char* ModeName(Mode mode)
{
    switch (mode) {
    case Mode::Normal: return "normal mode";
    case Mode::Recovery: return "recovery mode (boot ROM)";
    default: return "no answer until a power cycle";
    }
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string message;
    switch (ParseOptions(argc, argv, options, message)) {
    case ParseResult::Help:
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    case ParseResult::Version:
        std::printf("k3xx-sim %s\n", K3XX_VERSION);
        return 0;
    case ParseResult::Error:
        std::fprintf(stderr, "k3xx-sim: %s (see --help)\n", message.c_str());
        return 2;
    case ParseResult::Run:
        break;
    }

    Manifest manifest;
    if (!options.firmwareDir.empty() && !manifest.Load(options.firmwareDir, message)) {
        std::fprintf(stderr, "k3xx-sim: %s\n", message.c_str());
        return 2;
    }
    Transcript transcript;
    if (!options.transcript.empty() && !transcript.Open(options.transcript)) {
        std::fprintf(stderr, "k3xx-sim: cannot write %s\n", options.transcript.c_str());
        return 2;
    }
    ReplayTrace replay;
    if (!options.replay.empty() && !ReadTrace(options.replay, replay, message)) {
        std::fprintf(stderr, "k3xx-sim: %s\n", message.c_str());
        return 2;
    }
    SettingLines fileSettings;
    if (!options.settingsFile.empty() && !ReadSettingsFile(options.settingsFile, fileSettings, message)) {
        std::fprintf(stderr, "k3xx-sim: %s\n", message.c_str());
        return 2;
    }
    FlashModel flash;
    if (options.stateFile.empty() || access(options.stateFile.c_str(), F_OK) != 0) {
        FreshUnit(options, manifest, fileSettings, flash);
    } else if (!LoadState(options.stateFile, flash)) {
        std::fprintf(stderr, "k3xx-sim: cannot read state file %s\n", options.stateFile.c_str());
        return 2;
    }

    if (!CheckTextOptions(options, flash.settings, message)) {
        std::fprintf(stderr, "k3xx-sim: %s\n", message.c_str());
        return 2;
    }

    Events events(options.controlFile);
    Pty pty;
    if (!events.Install() || !pty.Open()) {
        std::fprintf(stderr, "k3xx-sim: cannot create the pseudo-terminal\n");
        return 1;
    }
    if (!options.link.empty()) {
        struct stat st {};
        if (lstat(options.link.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            unlink(options.link.c_str());
        if (symlink(pty.Name().c_str(), options.link.c_str()) != 0) {
            std::fprintf(stderr, "k3xx-sim: cannot create link %s\n", options.link.c_str());
            return 1;
        }
    }
    // The unit is hardware: it sees a byte the moment it arrives. The simulator reads its clock
    // when a byte is taken off the line (the boot ROM measures the gaps of the 00h train by it),
    // so it asks for real-time scheduling, where it may, lest a wake-up that the PC's scheduler
    // delays make two bytes look closer together than the loader sent them. Before the port is
    // named: a loader may start sending the moment it is.
    sched_param realTime{};
    realTime.sched_priority = 1;
    if (sched_setscheduler(0, SCHED_FIFO, &realTime) != 0)
        transcript.Note("no real-time scheduling: gaps between arriving bytes are measured less exactly");

    std::printf("PORT %s\n", pty.Name().c_str());
    std::fflush(stdout);

    Link link(pty.Master(), events, transcript, options.lineRate);
    link.SetLineEnd(options.lineEnd);
    link.SetUsbLatency(options.usbLatencyMs);
    // A replay pulls the adapter where the trace shows the loader's port lost, and plugs it back
    // where the loader opened it again.
    if (options.unplugAtByte >= 0 || options.unplugAfterMainBlock > 0 || !options.replay.empty()) {
        // The loader finds the adapter again where it opened it: at the --link.
        const std::string linkPath = options.link;
        auto pull = [&pty, linkPath] {
            if (!linkPath.empty())
                unlink(linkPath.c_str());
            pty.Close();
        };
        auto plugBack = [&pty, &transcript, linkPath]() -> int {
            if (!pty.Open())
                return -1;
            if (!linkPath.empty() && symlink(pty.Name().c_str(), linkPath.c_str()) != 0)
                transcript.Note("cannot create link " + linkPath);
            transcript.Note("adapter back as " + pty.Name());
            return pty.Master();
        };
        if (options.replay.empty()) {
            link.PullAdapter(options.unplugAtByte, options.plugBackMs, pull, plugBack);
        } else {
            link.PullAdapter(-1, -1, pull, plugBack);
            // The sim holds the slave too: what waits there is what the loader has not read.
            link.WatchPcInput([&pty] {
                int unread = 0;
                return pty.Slave() >= 0 && ioctl(pty.Slave(), FIONREAD, &unread) == 0 ? unread : -1;
            });
        }
    }
    if (!options.replay.empty()) {
        transcript.Note("replaying " + options.replay);
        Replay(link, replay);
        // What comes after the trace, or after a byte that differed, is heard and not answered.
        for (;;) {
            DiscardUntilPowerCycle(link);
            if (events.Take() == Event::Quit)
                break;
        }
        if (!options.link.empty())
            unlink(options.link.c_str());
        return 0;
    }
    Unit unit(options, manifest, flash);
    unit.PowerUp(link, false);
    Mode mode = options.startRecovery || !flash.mainComplete ? Mode::Recovery : Mode::Normal;
    for (;;) {
        transcript.Note(ModeName(mode));
        if (mode == Mode::Normal)
            mode = RunTextProtocol(link, unit);
        else if (mode == Mode::Recovery)
            mode = RunBootRom(link, unit);
        else
            DiscardUntilPowerCycle(link);

        const Event event = events.Peek() == Event::None ? Event::None : events.Take();
        if (event == Event::Quit)
            break;
        if (event == Event::PowerNormal || event == Event::PowerRecovery) {
            transcript.Note(event == Event::PowerNormal ? "power cycle" : "power cycle into recovery");
            unit.Save(link);
            link.DropInput();
            unit.PowerUp(link, true);
            mode = event == Event::PowerRecovery || !flash.mainComplete ? Mode::Recovery : Mode::Normal;
            if (mode == Mode::Normal)
                StartFirmware(link, unit);
        }
    }
    unit.Save(link);
    if (!options.link.empty())
        unlink(options.link.c_str());
    return 0;
}
