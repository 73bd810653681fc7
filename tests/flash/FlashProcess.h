// Runs k3xx-flash as a script would: in a directory of its own (log.txt and settings snapshots go
// there), standard output and standard error captured, standard input from /dev/null or from a
// pseudo-terminal that the test types into. A sanitizer's report on its standard error fails the
// test, whatever the exit status says.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace flashtest {

// A generous bound for a hang: the machine may be slow and shared.
constexpr int kHangBoundMs = 240000;

// For FlashProcess's inChild: the unit's waits at their full length, as a user's run has them (the
// tests otherwise run with ctest's K3XX_TEST_WAIT_SCALE).
inline void AtFullTiming()
{
    unsetenv("K3XX_TEST_WAIT_SCALE");
}

class FlashProcess {
public:
    // withTerminal: standard input is the slave of a pseudo-terminal (TypeLine writes to it).
    // inChild: runs in the child before the program starts (resource limits of a test).
    FlashProcess(const std::vector<std::string>& args, const std::string& directory, bool withTerminal = false,
                 const std::function<void()>& inChild = {})
    {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            return;
        int terminalSlave = -1;
        if (withTerminal && openpty(&m_terminal, &terminalSlave, nullptr, nullptr, nullptr) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            if (chdir(directory.c_str()) != 0)
                _exit(126);
            const int input = withTerminal ? terminalSlave : open("/dev/null", O_RDONLY);
            dup2(input, STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            for (int fd : {out[0], out[1], err[0], err[1], input, m_terminal})
                if (fd > STDERR_FILENO)
                    close(fd);
            // The user's folder of settings snapshots is the test's own.
            setenv("XDG_DATA_HOME", (directory + "/user-data").c_str(), 1);
            if (inChild)
                inChild();
            std::vector<char*> argv;
            static std::string path = K3XX_FLASH_PATH;
            argv.push_back(path.data());
            std::vector<std::string> copy = args;
            for (auto& a : copy)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        if (terminalSlave >= 0)
            close(terminalSlave);
        m_out = out[0];
        m_err = err[0];
    }
    ~FlashProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            // What it wrote before it was killed, a sanitizer's report among it.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (std::chrono::steady_clock::now() < deadline && Pump(100)) {
            }
            ExpectNoSanitizerReport();
        }
        for (int fd : {m_out, m_err, m_terminal})
            if (fd >= 0)
                close(fd);
    }
    FlashProcess(const FlashProcess&) = delete;
    FlashProcess& operator=(const FlashProcess&) = delete;

    // Reads until standard error holds text; false after timeoutMs or at the end of output.
    bool WaitForError(const std::string& text, int timeoutMs = kHangBoundMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_error.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() >= deadline || !Pump(100))
                return m_error.find(text) != std::string::npos;
        }
        return true;
    }
    void TypeLine(const std::string& line)
    {
        const std::string text = line + "\n";
        ASSERT_EQ(write(m_terminal, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void Signal(int sig) { kill(m_pid, sig); }

    // Reads everything until the program ends; its exit status, -1 when it hung or died.
    int Finish(int timeoutMs = kHangBoundMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Pump(100)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ADD_FAILURE() << "k3xx-flash did not end within " << timeoutMs << " ms; stderr:\n" << m_error;
                return -1;
            }
        }
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        ExpectNoSanitizerReport();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& Output() const { return m_output; }
    const std::string& Error() const { return m_error; }

    // One round of reading, waiting up to waitMs for output; false once both pipes are at their
    // end. For a test that acts while the program runs (signals, answers) in short slices.
    bool Pump(int waitMs)
    {
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        int open = 0;
        for (auto& fd : fds)
            open += fd.fd >= 0;
        if (open == 0)
            return false;
        if (poll(fds, 2, waitMs) <= 0)
            return true;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            int& fd = i == 0 ? m_out : m_err;
            if (got <= 0) {
                close(fd);
                fd = -1;
                continue;
            }
            (i == 0 ? m_output : m_error).append(buffer, static_cast<size_t>(got));
        }
        return true;
    }

private:
    // A program built with a sanitizer reports on standard error. Its exit status alone would not
    // tell: a run the test kills has none, and a run that halts at the report ends with the
    // sanitizer's status, which a test that expects a failing unit cannot tell from its own.
    void ExpectNoSanitizerReport()
    {
        for (const char* marker : {"WARNING: ThreadSanitizer:", "ERROR: AddressSanitizer:", "ERROR: LeakSanitizer:",
                                   "SUMMARY: UndefinedBehaviorSanitizer:"}) {
            const size_t at = m_error.find(marker);
            if (at != std::string::npos) {
                ADD_FAILURE() << "k3xx-flash reported on standard error:\n" << m_error.substr(at, 8000);
                return;
            }
        }
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    int m_terminal = -1;
    std::string m_output;
    std::string m_error;
};

} // namespace flashtest
