#include "Events.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace {

// Signal handlers can only leave a mark; these are the marks.
volatile sig_atomic_t g_quit = 0;
volatile sig_atomic_t g_powerNormal = 0;
volatile sig_atomic_t g_powerRecovery = 0;
int g_wakePipe[2] = {-1, -1};

void OnSignal(int sig)
{
    if (sig == SIGUSR1)
        g_powerNormal = 1;
    else if (sig == SIGUSR2)
        g_powerRecovery = 1;
    else
        g_quit = 1;
    if (g_wakePipe[1] >= 0) {
        char c = 1;
        ssize_t ignored = write(g_wakePipe[1], &c, 1);
        (void)ignored;
    }
}

} // namespace

Events::Events(std::string controlFile) : m_controlFile(std::move(controlFile)) {}

Events::~Events()
{
    for (int& fd : g_wakePipe)
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
}

bool Events::Install()
{
    if (pipe(g_wakePipe) != 0)
        return false;
    for (int fd : g_wakePipe)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT})
        if (sigaction(sig, &sa, nullptr) != 0)
            return false;
    signal(SIGPIPE, SIG_IGN);
    return true;
}

int Events::WakeFd() const
{
    return g_wakePipe[0];
}

void Events::PollControlFile()
{
    if (m_controlFile.empty())
        return;
    auto now = std::chrono::steady_clock::now();
    if (now - m_lastPoll < std::chrono::milliseconds(100))
        return;
    m_lastPoll = now;
    std::ifstream in(m_controlFile, std::ios::binary);
    if (!in)
        return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // "echo recovery > FILE" creates the file before it writes the word: a file read in between
    // is empty, and removing it would lose the word (a shared folder of a virtual machine makes
    // that gap long). The command is taken once its line is whole, or once it has stayed the same
    // for a poll.
    if (text.empty() || (text.back() != '\n' && text != m_unfinished)) {
        m_unfinished = text;
        return;
    }
    m_unfinished.clear();
    std::istringstream words(text);
    std::string word;
    words >> word;
    unlink(m_controlFile.c_str());
    if (word == "normal")
        g_powerNormal = 1;
    else if (word == "recovery")
        g_powerRecovery = 1;
    else if (word == "quit")
        g_quit = 1;
}

Event Events::Peek()
{
    char drain[64];
    while (read(g_wakePipe[0], drain, sizeof drain) > 0) {
    }
    PollControlFile();
    if (g_quit)
        return Event::Quit;
    if (g_powerRecovery)
        return Event::PowerRecovery;
    if (g_powerNormal)
        return Event::PowerNormal;
    return Event::None;
}

Event Events::Take()
{
    Event e = Peek();
    if (e == Event::PowerRecovery)
        g_powerRecovery = 0;
    else if (e == Event::PowerNormal)
        g_powerNormal = 0;
    return e;
}
