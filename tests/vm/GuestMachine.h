// A QEMU machine (tests/vm/run-in-vm.sh) that runs one shell script under the guest's real serial
// drivers: the FTDI adapter's ftdi_sio at /dev/ttyUSB0 and the 16550's 8250 at /dev/ttyS1, each
// wired to a simulator's pseudo-terminal on the host. The script runs with the test's folder as its
// current and results folder (shared writable over 9p), and leaves its findings there as files.
#pragma once

#include "SimHarness.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vmtest {

const std::string RUNNER = K3XX_VM_RUNNER;
const std::string FLASH = K3XX_FLASH_PATH;
// The small programs the guest runs beside the loader, in the runner's folder.
const std::string GUEST_TOOLS = RUNNER.substr(0, RUNNER.rfind('/'));
const std::string FIRMWARE_DIR = std::string(K3XX_BINARY_DIR) + "/firmware";
// Settings of the unit's owner that no factory default has: they must come through every load.
const std::vector<std::pair<std::string, std::string>> OWNER_SETTINGS = {
    {"Main.Volume", "-41"}, {"Source2.Name", "Caf\xE9"}, {"Zone3.Mode", "Zone"}};
// The exit status of the runner and of these tests when QEMU or a kernel is missing; ctest counts it
// as skipped (SKIP_RETURN_CODE). deps.sh installs both, so on the project's machines they run.
constexpr int kSkipStatus = 77;

// Ends the test program as skipped when the machine cannot be started at all.
inline void SkipUnlessMachineInstalled()
{
    const int status = std::system((RUNNER + " --check").c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == kSkipStatus) {
        std::fprintf(stderr, "skipped: QEMU or a kernel for it is not installed (./deps.sh)\n");
        std::_Exit(kSkipStatus);
    }
}

// Waits up to timeoutMs for done(); false when it never came.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

struct Wiring {
    std::string usbPty;  // the host pty slave behind /dev/ttyUSB0, or empty
    std::string uartPty; // behind /dev/ttyS1, or empty
    std::string qmp;     // a QMP socket path, or empty
};

class GuestMachine {
public:
    // Boots and runs script (sh) in the guest, in folder. The machine's console goes to
    // folder/console.txt. The runner's own timeout ends a hung guest well before ctest's.
    GuestMachine(const Wiring& wiring, const std::string& folder, const std::string& script, int timeoutSeconds)
        : m_folder(folder)
    {
        {
            std::ofstream out(folder + "/guest.sh");
            out << "cd '" << folder << "' || exit 120\n"
                << "export XDG_DATA_HOME='" << folder << "/user-data'\n"
                << "FLASH='" << FLASH << "'\n"
                << script;
        }
        std::vector<std::string> args = {RUNNER, "--results", folder, "--timeout", std::to_string(timeoutSeconds)};
        if (!wiring.usbPty.empty())
            args.insert(args.end(), {"--usb-pty", wiring.usbPty});
        if (!wiring.uartPty.empty())
            args.insert(args.end(), {"--uart-pty", wiring.uartPty});
        if (!wiring.qmp.empty())
            args.insert(args.end(), {"--qmp", wiring.qmp});
        args.insert(args.end(), {"--", "sh", folder + "/guest.sh"});
        m_started = std::chrono::steady_clock::now();
        m_pid = fork();
        if (m_pid == 0) {
            chdir(folder.c_str());
            const int console = open((folder + "/console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int nothing = open("/dev/null", O_RDONLY);
            dup2(nothing, STDIN_FILENO);
            dup2(console, STDOUT_FILENO);
            dup2(console, STDERR_FILENO);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~GuestMachine()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    GuestMachine(const GuestMachine&) = delete;
    GuestMachine& operator=(const GuestMachine&) = delete;

    // The script's exit status (the runner's: 124 timeout, 125 the machine failed).
    int Finish()
    {
        if (m_pid > 0) {
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            m_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
            std::fprintf(stderr, "the machine ran %.1f s\n", m_seconds);
        }
        return m_status;
    }
    std::string Console() const { return simtest::ReadText(m_folder + "/console.txt"); }
    // A file the script left in its folder.
    std::string File(const std::string& name) const { return simtest::ReadText(m_folder + "/" + name); }
    bool Has(const std::string& name) const { return std::filesystem::exists(m_folder + "/" + name); }

private:
    std::string m_folder;
    pid_t m_pid = -1;
    int m_status = -1;
    double m_seconds = 0;
    std::chrono::steady_clock::time_point m_started;
};

// The machine's QMP monitor: one command at a time, its answer line returned.
class Qmp {
public:
    bool Connect(const std::string& path, int timeoutMs = 60000)
    {
        const bool connected = WaitUntil(
            [&] {
                m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
                if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                    return true;
                close(m_fd);
                m_fd = -1;
                return false;
            },
            timeoutMs);
        if (!connected)
            return false;
        ReadLine(); // the greeting
        return Execute(R"({"execute": "qmp_capabilities"})").find("\"return\"") != std::string::npos;
    }
    ~Qmp()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    // The answer ("return" or "error"); events that come between are passed over.
    std::string Execute(const std::string& command)
    {
        const std::string line = command + "\n";
        if (write(m_fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return "";
        for (;;) {
            const std::string answer = ReadLine();
            if (answer.empty() || answer.find("\"event\"") == std::string::npos)
                return answer;
        }
    }

private:
    std::string ReadLine()
    {
        std::string line;
        char c = 0;
        while (read(m_fd, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    int m_fd = -1;
};

} // namespace vmtest
