// k3xx-flash: the wizard's detection, loaders and settings files from a terminal, one worker
// thread per unit. Data (ports, detect --json) goes to standard output; progress, messages and
// the summary to standard error.
#include "common/SystemText.h"
#include "flash/Console.h"
#include "flash/FlashCommandLine.h"
#include "flash/FlashLog.h"
#include "flash/PortCommands.h"
#include "flash/Terminal.h"
#include "flash/TerminalHost.h"
#include "flash/UnitWork.h"
#include "flash/Watch.h"
#include "flash/WorkerThread.h"
#include "run/UnitRun.h"
#include "serial/ComPort.h"
#include "serial/PortName.h"
#include "run/UpgradeSetup.h"
#include "firmware/UpgradeDataMCU.h"

#include <nlohmann/json.hpp>

#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/thread.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

namespace
{
// A relative name, so the log belongs to the directory the program is started in. The watch
// command makes it absolute before its records name it.
const char* const LOG_FILE_NAME = "log.txt";

// Everything one unit's worker needs; it alone touches it until it is joined.
struct UnitJob
{
    std::unique_ptr<CUnitRun> run;
    std::unique_ptr<CFileLogTarget> log;
    UnitReport report;
    // The number AddUnit returned for this unit; every later console call about the unit passes
    // it.
    int line = 0;
};

// Gives UTF-8 whatever the locale. The JSON library needs that: its dump throws on a string that
// is not valid UTF-8.
std::string Text(const wxString& text)
{
    return std::string(text.utf8_str());
}

int FoldExitStatus(const std::vector<UnitJob>& jobs)
{
    bool failed = false;
    bool notOpened = false;
    bool missing = false;
    for (const UnitJob& job : jobs)
    {
        const UnitReport& report = job.report;
        if (report.cancelled || (!report.found && !report.problem.empty()))
            failed = true;
        else if (!report.found && report.notOpened)
            notOpened = true;
        else if (!report.found)
            missing = true;
        else if (!report.Succeeded())
            failed = true;
    }
    if (failed)
        return EXIT_MODULE_FAILED;
    if (notOpened)
        return EXIT_PORT_NOT_OPENED;
    return missing ? EXIT_NO_UNIT : EXIT_ALL_OK;
}

// One module of a detected unit beside what the program carries for it.
struct ModuleUpdate
{
    const char* key;  // in JSON
    const char* name; // in text
    wxString detected;
    wxString carried;
    bool available;
};
// Pairs what the unit runs with what the program carries. The carried side is filled only when the
// report is marked proposed, so both callers test that first.
std::array<ModuleUpdate, 3> Updates(const UnitReport& report)
{
    const CBuildInfo& unit = report.detected;
    const CBuildInfo& carried = report.carried;
    // The outer braces are the std::array and the array inside it, the inner ones a row each. The
    // rows must keep the order of updateAvailable: main, DSP, video.
    return {{{"main", "main", unit.m_mainVersion, carried.m_mainVersion, report.updateAvailable[0]},
             {"dsp", "DSP", unit.m_dspVersion, carried.m_dspVersion, report.updateAvailable[1]},
             {"video", "video", unit.m_videoVersion, carried.m_videoVersion, report.updateAvailable[2]}}};
}

wxString ConfigWordText(const CBuildInfo& info)
{
    // Always at least eight digits, padded with zeros: 0x1A2B becomes 00001A2B.
    return wxString::Format("%08X", static_cast<unsigned>(info.m_hardwareConfig));
}

nlohmann::json DetectJson(const std::vector<UnitJob>& jobs)
{
    nlohmann::json units = nlohmann::json::array();
    for (const UnitJob& job : jobs)
    {
        const UnitReport& report = job.report;
        nlohmann::json unit;
        unit["port"] = Text(report.port);
        unit["found"] = report.found;
        if (report.notOpened)
        {
            unit["port_error"] = Text(PortProblemText(*report.notOpened));
            if (!report.notOpened->holders.empty())
            {
                nlohmann::json holders = nlohmann::json::array();
                for (const PortHolder& holder : report.notOpened->holders)
                    holders.push_back({{"program", Text(holder.program)}, {"pid", holder.pid}});
                unit["holders"] = holders;
            }
        }
        if (report.found)
        {
            const CBuildInfo& info = report.detected;
            unit["recovery_mode"] = report.recoveryMode;
            unit["model"] = Text(info.m_model);
            // A boot ROM cannot say which build the unit needs: the builds it can be brought back with.
            if (report.recoveryMode)
            {
                nlohmann::json builds = nlohmann::json::array();
                for (const wxString& build : CUpgradeDataMCU::CarriedBuilds())
                    builds.push_back(Text(build));
                unit["builds"] = builds;
            }
            if (!report.recoveryMode)
            {
                unit["serial"] = Text(report.serial);
                unit["build"] = Text(info.m_build);
                unit["config"] = Text(ConfigWordText(info));
                unit["dsp_board"] = Text(info.GetChoiceName(ROW_AUDIO));
                unit["video_board"] = Text(info.GetChoiceName(ROW_VIDEO));
                unit["tuner"] = Text(info.GetChoiceName(ROW_TUNER));
                unit["versions"] = {{"main", Text(info.m_mainVersion)},
                                    {"dsp", Text(info.m_dspVersion)},
                                    {"video", Text(info.m_videoVersion)}};
                if (report.proposed)
                {
                    const std::array<ModuleUpdate, 3> updates = Updates(report);
                    nlohmann::json carried = nlohmann::json::object();
                    for (const ModuleUpdate& update : updates)
                        carried[update.key] = {{"version", Text(update.carried)},
                                               {"update_available", update.available}};
                    unit["carried"] = carried;
                }
            }
        }
        units.push_back(unit);
    }
    return units;
}

void PrintDetectText(const std::vector<UnitJob>& jobs)
{
    for (const UnitJob& job : jobs)
    {
        const UnitReport& report = job.report;
        const CBuildInfo& info = report.detected;
        std::cout << "port     " << TerminalText(report.port) << "\n";
        if (!report.found && report.notOpened)
            std::cout << "unit     none looked for: cannot open the port: " << TerminalText(PortProblemText(*report.notOpened))
                      << "\n";
        else if (!report.found)
            std::cout << "unit     none found\n";
        else if (report.recoveryMode)
        {
            std::cout << "unit     in recovery mode (boot ROM)\n"
                      << "builds  ";
            const char* separator = " ";
            for (const wxString& build : CUpgradeDataMCU::CarriedBuilds())
            {
                std::cout << separator << TerminalText(build);
                separator = ", ";
            }
            std::cout << "\n         bring it back with: k3xx-flash load --port " << TerminalText(report.port)
                      << " --model MODEL --build BUILD\n";
        }
        else
        {
            std::cout << "model    " << TerminalText(info.m_model) << "\n"
                      << "serial   " << TerminalText(report.serial) << "\n"
                      << "build    " << TerminalText(info.m_build) << "\n"
                      << "config   " << TerminalText(ConfigWordText(info)) << "\n"
                      << "boards   DSP " << TerminalText(info.GetChoiceName(ROW_AUDIO)) << ", video "
                      << TerminalText(info.GetChoiceName(ROW_VIDEO)) << ", tuner " << TerminalText(info.GetChoiceName(ROW_TUNER))
                      << "\n"
                      << "versions main " << TerminalText(info.m_mainVersion) << ", DSP " << TerminalText(info.m_dspVersion)
                      << ", video " << TerminalText(info.m_videoVersion) << "\n";
            if (report.proposed)
            {
                const std::array<ModuleUpdate, 3> updates = Updates(report);
                std::cout << "carried ";
                const char* separator = " ";
                for (const ModuleUpdate& update : updates)
                {
                    std::cout << separator << update.name << " ";
                    if (update.available)
                        std::cout << "update available: " << TerminalText(update.detected) << " \u2192 " << TerminalText(update.carried);
                    else
                        std::cout << "current (" << TerminalText(update.carried.empty() ? wxString("none") : update.carried) << ")";
                    separator = "; ";
                }
                std::cout << "\n";
            }
        }
        std::cout << "\n";
    }
    std::cout.flush();
}

void PrintSummary(const std::vector<UnitJob>& jobs)
{
    fputs("summary:\n", stderr);
    for (const UnitJob& job : jobs)
    {
        const wxString line = "  " + job.report.port + ": " + UnitResultText(job.report);
        fprintf(stderr, "%s\n", TerminalText(line).c_str());
        const wxString back = BootRomAdvice(job.report);
        if (!back.empty())
            fprintf(stderr, "  %s: %s\n", TerminalText(job.report.port).c_str(), TerminalText(back).c_str());
    }
}

int Run(const FlashOptions& options, int argc, char** argv)
{
    if (options.command == FlashCommand::Ports)
        return ListPorts(options.json);

    CLogFile logFile(LOG_FILE_NAME);
    CFileLogTarget mainLog(logFile, wxString());
    wxLog::SetActiveTarget(&mainLog);
    struct LogReset
    {
        ~LogReset() { wxLog::SetActiveTarget(nullptr); }
    } logReset;
    wxString commandLine;
    for (int i = 0; i < argc; ++i)
        commandLine += (i > 0 ? " " : "") + FromSystemBytes(argv[i]);
    wxLogMessage("command line: %s", commandLine);
    if (!options.unitTimings.Full())
        wxLogMessage("the unit's waits are shortened for the tests (%s)", TEST_WAIT_SCALE_VARIABLE);
    if (options.command == FlashCommand::Doctor)
    {
        const int status = options.loopback.empty() ? Doctor(options.ports) : DoctorLoopback(options.loopback);
        wxLogMessage("exit status %d", status);
        return status;
    }
    if (options.command == FlashCommand::Watch)
    {
        wxFileName logPath(LOG_FILE_NAME);
        logPath.MakeAbsolute();
        const int status = RunWatch(options, logFile, logPath.GetFullPath());
        wxLogMessage("exit status %d", status);
        return status;
    }

    wxArrayString ports;
    for (const std::string& port : options.ports)
        ports.push_back(wxString::FromUTF8(port.c_str()));
    if (ports.empty())
    {
        ports = AutoDetectPorts();
        wxLogMessage("Auto Detect selected");
        if (ports.empty())
        {
            fputs("k3xx-flash: this machine has no serial ports\n", stderr);
            if (options.json)
                std::cout << "[]\n";
            return EXIT_NO_UNIT;
        }
    }

    // Every file is read before any port is opened: a file that does not load ends the run here.
    std::vector<UnitJob> jobs(ports.size());
    for (size_t i = 0; i < ports.size(); ++i)
    {
        UnitJob& job = jobs[i];
        job.run = std::make_unique<CUnitRun>();
        CCommandLineError error;
        if (!job.run->TakeRequest(RequestOf(options, ports[i]), error))
        {
            const wxString message = error.message.empty() ? wxString("the options cannot be used together") : error.message.english;
            wxLogMessage("%s", message);
            fprintf(stderr, "k3xx-flash: %s\n", TerminalText(message).c_str());
            return EXIT_BAD_USAGE;
        }
        job.report.port = ports[i];
        job.log = std::make_unique<CFileLogTarget>(logFile, ports.size() > 1 ? ports[i] + ": " : wxString());
    }

    terminal::CatchInterrupt();
    CConsole console(terminal::CanRedraw(), terminal::ErrorColumns);
    std::mutex questionLock;
    const TerminalHostOptions hostOptions = HostOptionsOf(options);
    const ModulePicks picks = PicksOf(options);

    std::atomic<size_t> finished{0};
    std::vector<std::unique_ptr<CWorkerThread>> workers;
    for (UnitJob& job : jobs)
    {
        job.line = console.AddUnit(job.report.port);
        TerminalHostOptions unitOptions = hostOptions;
        unitOptions.port = job.report.port;
        auto body = [&job, &console, &questionLock, &finished, &options, picks, unitOptions] {
            CThreadLogScope log(job.log.get());
            WorkOnUnit(options.command, *job.run, picks, console, job.line, questionLock, unitOptions, job.report);
            console.SetStatus(job.line, job.report.cancelled ? "cancelled"
                                        : job.report.notOpened ? "could not open the port"
                                        : !job.report.found ? "no unit found"
                                        : job.report.Succeeded() ? "done" : "failed");
            ++finished;
        };
        workers.push_back(std::make_unique<CWorkerThread>(body));
    }
    std::vector<bool> started(workers.size(), false);
    for (size_t i = 0; i < workers.size(); ++i)
    {
        started[i] = workers[i]->Run() == wxTHREAD_NO_ERROR;
        if (started[i])
            continue;
        // A unit whose worker never ran has ended all the same, and the others are stopped.
        UnitJob& job = jobs[i];
        job.report.problem = "could not start a worker thread";
        wxLogMessage("%s: could not start a worker thread", job.report.port);
        console.SetStatus(job.line, "failed");
        fprintf(stderr, "k3xx-flash: %s: could not start a worker thread\n",
                TerminalText(job.report.port).c_str());
        terminal::RequestStop();
        ++finished;
    }

    ShowProgressUntilDone(console, finished, workers.size(), false);
    JoinStartedWorkers(workers, started);
    console.Close();

    if (options.command == FlashCommand::Detect)
    {
        if (options.json)
            std::cout << DetectJson(jobs).dump(2) << std::endl;
        else
            PrintDetectText(jobs);
    }
    else
        PrintSummary(jobs);
    const int status = FoldExitStatus(jobs);
    wxLogMessage("exit status %d", status);
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    FlashOptions options;
    int exitStatus = 0;
    TakeFileNamesAsTheSystemGivesThem();
    if (!ParseFlashCommandLine(argc, argv, options, &exitStatus))
        return exitStatus;
    // A build for the tests lets them shorten the unit's waits; any other refuses to run with the
    // switch set rather than load a unit with waits it was told to shorten.
    const TestWaitScale waitScale = TestWaitScaleFromEnvironment();
    if (waitScale.set && !waitScale.accepted)
    {
        fprintf(stderr, "k3xx-flash: %s\n", waitScale.refusal.c_str());
        return EXIT_BAD_USAGE;
    }
    options.unitTimings = UnitTimingsFor(waitScale);

    // The toolkit gets the program's name only: the options are read above, from their bytes.
    int toolkitArgc = 1;
    wxInitializer toolkit(toolkitArgc, argv);
    if (!toolkit.IsOk())
    {
        fputs("k3xx-flash: the toolkit could not be started\n", stderr);
        return EXIT_MODULE_FAILED;
    }
    return Run(options, argc, argv);
}
