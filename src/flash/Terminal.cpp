#include "flash/Terminal.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#ifdef _WIN32
#include <conio.h>
#include <io.h>
#include <iostream>
#include <windows.h>
#else
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace terminal
{
namespace
{
// Written by the signal handler, read by the workers.
std::atomic<bool> g_stopRequested{false};
std::atomic<bool> g_finishRequested{false};
std::atomic<bool> g_finishFirst{false};

// One Ctrl+C; true when it is the one after which the program's default handling comes back.
bool TakeInterrupt()
{
    if (g_finishFirst.load() && !g_finishRequested.exchange(true))
        return false;
    g_finishRequested.store(true);
    return !g_stopRequested.exchange(true);
}

#ifdef _WIN32
BOOL WINAPI OnConsoleControl(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    if (g_stopRequested.load())
        return FALSE; // the one after the stop ends the program
    TakeInterrupt();
    return TRUE;
}
#else
void OnInterrupt(int signal)
{
    if (TakeInterrupt())
    {
        // sigaction is safe in a handler; the next one ends the program the usual way.
        struct sigaction defaultAction = {};
        defaultAction.sa_handler = SIG_DFL;
        sigemptyset(&defaultAction.sa_mask);
        sigaction(signal, &defaultAction, nullptr);
    }
}

// How often a wait for input looks at the stop flag.
const int INPUT_POLL_MS = 100;
#endif
} // namespace

bool IsTerminal(Stream stream)
{
#ifdef _WIN32
    const int fd = stream == Stream::Input ? _fileno(stdin) : stream == Stream::Output ? _fileno(stdout) : _fileno(stderr);
    return _isatty(fd) != 0;
#else
    const int fd = stream == Stream::Input ? STDIN_FILENO : stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO;
    return isatty(fd) == 1;
#endif
}

void CatchInterrupt(Interrupts meaning)
{
    g_finishFirst.store(meaning == Interrupts::FinishThenStop);
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked read returns at once. After the stop, the handler puts the
    // default back.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

bool StopRequested()
{
    return g_stopRequested.load();
}

bool FinishRequested()
{
    return g_finishRequested.load();
}

void RequestStop()
{
    g_finishRequested.store(true);
    g_stopRequested.store(true);
}

LineResult ReadLine(std::string& line)
{
    line.clear();
#ifdef _WIN32
    if (!std::getline(std::cin, line))
        return StopRequested() ? LineResult::Stopped : LineResult::EndOfInput;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return StopRequested() ? LineResult::Stopped : LineResult::Line;
#else
    for (;;)
    {
        if (StopRequested())
            return LineResult::Stopped;
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, INPUT_POLL_MS);
        if (ready < 0 && errno != EINTR)
            return LineResult::EndOfInput;
        if (ready <= 0)
            continue;
        char c = 0;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return LineResult::EndOfInput;
        if (c == '\n')
        {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return LineResult::Line;
        }
        line += c;
    }
#endif
}

Typed TakeTypedLine(std::string& pending, std::string& line)
{
    line.clear();
#ifdef _WIN32
    // The console echoes nothing for _getch: the typed characters are shown here.
    while (_kbhit())
    {
        const int c = _getch();
        if (c == '\r' || c == '\n')
        {
            _putch('\r');
            _putch('\n');
            line.swap(pending);
            pending.clear();
            return Typed::Line;
        }
        pending += static_cast<char>(c);
        _putch(c);
    }
    return Typed::Nothing;
#else
    for (;;)
    {
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Typed::Nothing;
        char c = 0;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return Typed::EndOfInput;
        if (c == '\n')
        {
            if (!pending.empty() && pending.back() == '\r')
                pending.pop_back();
            line.swap(pending);
            pending.clear();
            return Typed::Line;
        }
        pending += c;
    }
#endif
}

bool CanRedraw()
{
#ifdef _WIN32
    // Windows 10 consoles follow the cursor sequences once asked to.
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(error, &mode))
        return false;
    return SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
    return IsTerminal(Stream::Error);
#endif
}

int ErrorColumns()
{
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
#else
    winsize size = {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
#endif
}
} // namespace terminal
