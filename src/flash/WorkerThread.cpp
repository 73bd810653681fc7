/*
 * Keeps the main thread redrawing the console while the workers run, then joins them. The caller
 * must raise the ended counter for a worker that did not start as well, or the progress loop goes
 * on forever.
 */
#include "flash/WorkerThread.h"

#include "flash/Console.h"
#include "flash/Terminal.h"

#include <chrono>
#include <thread>

namespace
{
// How often the progress lines are redrawn.
const int RENDER_INTERVAL_MS = 100;
} // namespace

void ShowProgressUntilDone(CConsole& console, const std::atomic<size_t>& ended, size_t count, bool announceFinish)
{
    bool finishAnnounced = false;
    bool stopAnnounced = false;
    while (ended.load() < count)
    {
        console.Render();
        if (announceFinish && terminal::FinishRequested() && !finishAnnounced)
        {
            finishAnnounced = true;
            console.Print("finishing: the units being loaded finish, no new unit is taken (Ctrl+C again stops them)");
        }
        if (terminal::StopRequested() && !stopAnnounced)
        {
            stopAnnounced = true;
            console.Print("stopping: every unit ends its current exchange (Ctrl+C again ends at once)");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(RENDER_INTERVAL_MS));
    }
}

void JoinStartedWorkers(const std::vector<std::unique_ptr<CWorkerThread>>& workers, const std::vector<bool>& started)
{
    for (size_t i = 0; i < workers.size(); ++i)
    {
        // Only a thread whose Run succeeded can be waited for. The flags have one entry for each
        // worker, at the same index.
        if (started[i])
            workers[i]->Wait();
    }
}
