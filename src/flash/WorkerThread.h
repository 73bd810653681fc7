// A joinable thread that runs one function: a unit's worker, or a port's on the bench.
#pragma once

#include <wx/thread.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CConsole;

class CWorkerThread : public wxThread
{
public:
    explicit CWorkerThread(std::function<void()> body) : wxThread(wxTHREAD_JOINABLE), m_body(std::move(body)) {}

protected:
    ExitCode Entry() override
    {
        m_body();
        return nullptr;
    }

private:
    std::function<void()> m_body;
};

// Redraws the console until `count` workers have ended, saying once what each Ctrl+C asked for:
// stopping every unit at its next exchange, and on the bench (announceFinish) first finishing the
// units being loaded.
void ShowProgressUntilDone(CConsole& console, const std::atomic<size_t>& ended, size_t count, bool announceFinish);

// Waits for every worker that started.
void JoinStartedWorkers(const std::vector<std::unique_ptr<CWorkerThread>>& workers, const std::vector<bool>& started);
