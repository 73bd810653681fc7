#include "flash/Watch.h"

#include "flash/BenchReport.h"
#include "flash/Console.h"
#include "flash/FlashLog.h"
#include "flash/Terminal.h"
#include "flash/UnitWork.h"
#include "flash/WorkerThread.h"
#include "loaders/UnitDetection.h"
#include "run/UnitRun.h"
#include "run/UpgradeSetup.h"
#include "serial/UnitProtocol.h"

#include <wx/log.h>
#include <wx/utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// A unit that has not answered for this long, and at two probes in a row, is gone.
const int GONE_AFTER_MS = 3000;
// How long a wait between probes sleeps at a time before it looks for Ctrl+C.
const unsigned WAIT_SLICE_MS = 50;

// What a probe of the port heard.
struct Sighting
{
    bool answered = false;
    bool recoveryMode = false;
    wxString serial; // a running unit's; empty in recovery mode or when it gave none
};

struct PortTally
{
    wxString port;
    unsigned loaded = 0;
    unsigned failed = 0;
    unsigned skipped = 0; // loaded today already, not loaded again
};

// What the workers of all ports share; each part guards itself.
struct Bench
{
    const FlashOptions& options;
    CConsole& console;
    std::mutex& questionLock;
    CBenchReport& report;
    CLogFile& logFile;
    wxString logPath;
};

// The probes' detection log lines go nowhere: waiting fills neither the terminal nor log.txt.
class CDiscardLog : public wxLog
{
protected:
    void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override {}
};

// The detection's host while a port is probed: silent, and it ends the probe at Ctrl+C.
class CProbeHost : public CRunHost
{
public:
    bool IsCancelled() const override { return terminal::FinishRequested(); }
};

Sighting Probe(const wxString& port, const UnitTimings& timings)
{
    CDiscardLog quiet;
    CThreadLogScope log(&quiet);
    CProbeHost host;
    wxArrayString names;
    names.push_back(port);
    UnitSearch search;
    search.timings = timings;
    const std::vector<CFoundUnit> units = FindUnits(names, search, host);
    Sighting seen;
    if (units.empty())
        return seen;
    seen.answered = true;
    seen.recoveryMode = units.front().recoveryMode;
    if (!seen.recoveryMode)
        seen.serial = QueryUnit(*units.front().port, "Main.Serial");
    return seen;
}

// Sleeps for the probe interval; false when Ctrl+C came meanwhile.
bool WaitBetweenProbes(unsigned milliseconds)
{
    for (unsigned waited = 0; waited < milliseconds; waited += WAIT_SLICE_MS)
    {
        if (terminal::FinishRequested())
            return false;
        wxMilliSleep(std::min(WAIT_SLICE_MS, milliseconds - waited));
    }
    return !terminal::FinishRequested();
}

// Returns once the unit with this serial number (empty: not known) is gone from the port, or at
// Ctrl+C. A unit in recovery mode or one that gives no serial number is taken for the same unit
// while it answers: the bench cannot tell two such units apart.
void WaitUntilGone(const wxString& port, wxString serial, unsigned probeIntervalMs, const UnitTimings& timings)
{
    Clock::time_point lastAnswer = Clock::now();
    int misses = 0;
    while (WaitBetweenProbes(probeIntervalMs))
    {
        const Sighting seen = Probe(port, timings);
        if (!seen.answered)
        {
            ++misses;
            if (misses >= 2 && Clock::now() - lastAnswer >= std::chrono::milliseconds(GONE_AFTER_MS))
            {
                wxLogMessage("the unit is gone");
                return;
            }
            continue;
        }
        misses = 0;
        lastAnswer = Clock::now();
        if (seen.serial.empty())
            continue;
        if (serial.empty())
            serial = seen.serial;
        else if (seen.serial != serial)
        {
            wxLogMessage("another unit answers: %s", seen.serial);
            return;
        }
    }
}

// One unit on the port, as "load" loads it; its record is written and its line printed.
UnitReport LoadUnit(Bench& bench, const wxString& port, int line)
{
    UnitReport unit;
    unit.port = port;
    CUnitRun run;
    CCommandLineError error;
    // The files were read once before any port was opened; a file changed since fails this unit.
    // The bench keeps no wire trace.
    RunRequest request = RequestOf(bench.options, port);
    request.tracePath.clear();
    // The record names the unit and what it ran before, whatever the options load.
    request.readWholeUnit = true;
    if (!run.TakeRequest(request, error))
    {
        unit.found = true;
        unit.problem = error.message.english;
        return unit;
    }
    TerminalHostOptions hostOptions = HostOptionsOf(bench.options);
    hostOptions.port = port;
    WorkOnUnit(FlashCommand::Load, run, PicksOf(bench.options), bench.console, line, bench.questionLock,
               hostOptions, unit);
    return unit;
}

// A unit in recovery mode that the options cannot load, no main image being given: it is told
// and recorded as failed, without a run (which, given only board files, would not even look for
// its boot ROM).
UnitReport RecoveryWithoutMainImage(const wxString& port)
{
    wxLogMessage("unit in recovery mode: no main image given");
    UnitReport unit;
    unit.port = port;
    unit.found = true;
    unit.recoveryMode = true;
    unit.problem = RECOVERY_NEEDS_MAIN_IMAGE;
    return unit;
}

void WatchPort(Bench& bench, int line, PortTally& tally)
{
    const wxString& port = tally.port;
    CFileLogTarget portLog(bench.logFile, port + ": ");
    {
        CThreadLogScope log(&portLog);
        wxLogMessage("watching %s for units", port);
    }
    const unsigned interval = bench.options.probeIntervalMs;
    // The boot ROM of a unit in recovery mode needs to be told its main image: a file, or a build.
    const bool loadsRecovery = !bench.options.mcu.empty() || !bench.options.build.empty();
    // The unit this port had last: one that went silent for a while and came back is not counted
    // again.
    wxString lastSerial;
    while (!terminal::FinishRequested())
    {
        bench.console.SetStatus(line, "waiting for a unit");
        const Sighting seen = Probe(port, bench.options.unitTimings);
        if (!seen.answered)
        {
            WaitBetweenProbes(interval);
            continue;
        }
        CThreadLogScope log(&portLog);
        if (!seen.serial.empty() && !bench.options.again && bench.report.LoadedToday(seen.serial))
        {
            const wxString text = wxString::Format("%s: %s was loaded today already: not loaded again (--again loads it)",
                                                   port, seen.serial);
            wxLogMessage("%s", text);
            bench.console.Print(text);
            bench.console.SetStatus(line, "loaded today already: waiting until the unit is gone");
            if (seen.serial != lastSerial)
                ++tally.skipped;
            lastSerial = seen.serial;
            WaitUntilGone(port, seen.serial, interval, bench.options.unitTimings);
            continue;
        }

        BenchRecord record;
        record.started = std::time(nullptr);
        record.logPath = bench.logPath;
        const Clock::time_point started = Clock::now();
        if (seen.recoveryMode && !loadsRecovery)
            record.unit = RecoveryWithoutMainImage(port);
        else
            record.unit = LoadUnit(bench, port, line);
        record.seconds = std::chrono::duration<double>(Clock::now() - started).count();
        UnitReport& unit = record.unit;
        if (!unit.found)
            continue; // gone before it could be read: nothing to record
        wxString reason;
        if (!bench.report.Append(record, reason))
        {
            // A unit without its record fails: the report is what the bench hands on.
            const wxString text = wxString::Format("%s: the report %s could not be written (%s): this unit counts as "
                                                   "failed",
                                                   port, bench.report.Path(), reason);
            wxLogMessage("%s", text);
            bench.console.Print(text);
            if (unit.problem.empty())
                unit.problem = "its record could not be written to the report";
        }
        const bool succeeded = unit.Succeeded();
        ++(succeeded ? tally.loaded : tally.failed);
        const wxString serial = unit.serial.empty() ? seen.serial : unit.serial;
        lastSerial = serial;
        const wxString result = port + ": " + (serial.empty() ? wxString() : serial + " ") + UnitResultText(unit);
        wxLogMessage("%s", result);
        // The bell calls the technician back to the bench.
        bench.console.Print(result, true);
        bench.console.SetStatus(line, wxString(succeeded ? "OK" : "FAILED") + ": waiting until the unit is gone");
        WaitUntilGone(port, serial, interval, bench.options.unitTimings);
    }
    bench.console.SetStatus(line, "ended");
}

void PrintTally(const std::vector<PortTally>& tallies)
{
    PortTally all;
    for (const PortTally& tally : tallies)
    {
        all.loaded += tally.loaded;
        all.failed += tally.failed;
        all.skipped += tally.skipped;
    }
    auto counts = [](const PortTally& tally) {
        wxString text = wxString::Format("%u loaded, %u failed", tally.loaded, tally.failed);
        if (tally.skipped > 0)
            text += wxString::Format(", %u loaded today already", tally.skipped);
        return text;
    };
    std::vector<wxString> lines = {"tally: " + counts(all)};
    for (const PortTally& tally : tallies)
        lines.push_back("  " + tally.port + ": " + counts(tally));
    for (const wxString& line : lines)
    {
        wxLogMessage("%s", line);
        fprintf(stderr, "%s\n", TerminalText(line).c_str());
    }
}

int FoldBenchStatus(const std::vector<PortTally>& tallies)
{
    unsigned seen = 0;
    for (const PortTally& tally : tallies)
    {
        if (tally.failed > 0)
            return EXIT_MODULE_FAILED;
        seen += tally.loaded + tally.skipped;
    }
    return seen > 0 ? EXIT_ALL_OK : EXIT_NO_UNIT;
}
} // namespace

int RunWatch(const FlashOptions& options, CLogFile& logFile, const wxString& logPath)
{
    // Every file is read before any port is opened: a file that does not load ends the run here.
    {
        CUnitRun run;
        CCommandLineError error;
        if (!run.TakeRequest(RequestOf(options, wxString()), error))
        {
            const wxString message =
                error.message.empty() ? wxString("the options cannot be used together") : error.message.english;
            wxLogMessage("%s", message);
            fprintf(stderr, "k3xx-flash: %s\n", TerminalText(message).c_str());
            return EXIT_BAD_USAGE;
        }
    }
    // So is the report: a bench whose records cannot be kept loads no unit.
    CBenchReport report(wxString::FromUTF8(options.reportPath.c_str()));
    wxString reason;
    if (!report.CanAppend(reason))
    {
        const wxString message = wxString::Format(
            "the report %s cannot be written (%s): give --report a file in a folder that can be written", report.Path(),
            reason);
        wxLogMessage("%s", message);
        fprintf(stderr, "k3xx-flash: %s\n", TerminalText(message).c_str());
        return EXIT_BAD_USAGE;
    }

    terminal::CatchInterrupt(terminal::Interrupts::FinishThenStop);
    CConsole console(terminal::CanRedraw(), terminal::ErrorColumns);
    std::mutex questionLock;
    Bench bench{options, console, questionLock, report, logFile, logPath};
    std::vector<PortTally> tallies(options.ports.size());
    std::atomic<size_t> finished{0};
    std::vector<std::unique_ptr<CWorkerThread>> workers;
    for (size_t i = 0; i < options.ports.size(); ++i)
    {
        PortTally& tally = tallies[i];
        tally.port = wxString::FromUTF8(options.ports[i].c_str());
        const int line = console.AddUnit(tally.port);
        workers.push_back(std::make_unique<CWorkerThread>([&bench, &tally, &finished, line] {
            WatchPort(bench, line, tally);
            ++finished;
        }));
    }
    fprintf(stderr, "watching %zu port%s for units; Ctrl+C ends after the units being loaded\n", workers.size(),
            workers.size() == 1 ? "" : "s");
    std::vector<bool> started(workers.size(), false);
    for (size_t i = 0; i < workers.size(); ++i)
    {
        started[i] = workers[i]->Run() == wxTHREAD_NO_ERROR;
        if (started[i])
            continue;
        wxLogMessage("%s: could not start a worker thread", tallies[i].port);
        fprintf(stderr, "k3xx-flash: %s: could not start a worker thread\n",
                TerminalText(tallies[i].port).c_str());
        ++tallies[i].failed;
        terminal::RequestStop();
        ++finished;
    }

    ShowProgressUntilDone(console, finished, workers.size(), true);
    JoinStartedWorkers(workers, started);
    console.Close();
    PrintTally(tallies);
    return FoldBenchStatus(tallies);
}
