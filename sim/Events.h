// What happens to the unit from outside while it runs: power cycles and the end of the run,
// from signals or from a control file.
#pragma once
#include <chrono>
#include <string>

enum class Event { None, PowerNormal, PowerRecovery, Quit };

class Events {
public:
    explicit Events(std::string controlFile);
    ~Events();
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;

    bool Install();        // signal handlers and the wake-up pipe
    Event Peek();          // the pending event, without taking it
    Event Take();          // the pending event, cleared
    int WakeFd() const;    // readable when a signal arrived

private:
    void PollControlFile();
    std::string m_controlFile;
    std::chrono::steady_clock::time_point m_lastPoll{};
    // What the control file held at the last poll when that was no whole line yet.
    std::string m_unfinished;
};
