// Another program that holds a port as serial programs do (picocom, screen, pyserial): it opens
// the port, takes an advisory lock and waits, under a process name of its own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

class PortHolderProcess
{
public:
    // The descriptors below this one are closed in the holder, but for its own.
    static constexpr int MAX_INHERITED_FD = 1024;

    PortHolderProcess(const std::string& port, const char* programName)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0)
        {
            prctl(PR_SET_NAME, programName);
            // Another program holds nothing of the test's: not the master side of a pseudo-terminal
            // the test plays the unit on, which would make it that line's far end.
            for (int inherited = STDERR_FILENO + 1; inherited < MAX_INHERITED_FD; ++inherited)
            {
                if (inherited != ready[1])
                    close(inherited);
            }
            const int fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            for (;;)
                pause();
        }
        close(ready[1]);
        char ok = 'n';
        m_locked = read(ready[0], &ok, 1) == 1 && ok == 'y';
        close(ready[0]);
    }
    ~PortHolderProcess()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    PortHolderProcess(const PortHolderProcess&) = delete;
    PortHolderProcess& operator=(const PortHolderProcess&) = delete;

    bool Locked() const { return m_locked; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_locked = false;
};
