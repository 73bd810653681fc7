// Detection: the boot ROM of a unit in recovery mode is found by the boot ROM sync (BootMode.cpp)
// on all ports at once. A running unit listens at 115200 bit/s and answers "Main.Model?" with a
// line Main.Model=<model>. Every phase writes to all ports first, waits once, then reads each.
#include "loaders/UnitDetection.h"

#include "loaders/BootMode.h"
#include "loaders/Transfer.h"
#include "serial/UnitProtocol.h"
#include "common/BuildInfo.h"

#include <wx/log.h>

#include <chrono>

namespace
{

const char* const MODEL_REPLY = "^Main\\.Model=";

// Rounds of probes, each with its boot ROM train, before a port counts as without a unit.
const int DETECTION_ROUNDS = BOOT_ROM_SYNC_TRAINS;
// The bar counts the unit's power-on wait (UnitTimings::powerOn) in this many steps.
const int POWER_ON_STEPS = 101;

// Pauses until a point of a fixed schedule: a run of short waits keeps its total length however
// late each wake-up comes. False when the host was cancelled.
bool PauseUntil(CLoadHost& host, std::chrono::steady_clock::time_point due)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    return host.Pause(left.count() > 0 ? static_cast<unsigned>(left.count()) : 0);
}

struct Candidate
{
    wxString name;
    std::unique_ptr<CComPort> port;
    bool found = false;
    bool recoveryMode = false;
    wxString model;
};

// The boot ROM sync on every open port not yet taken, set to the boot ROM's rate first (a train
// after the running-unit probe finds them at 115200 bit/s); marks the ports whose boot ROM is
// ready.
bool ProbeRecovery(std::vector<Candidate>& candidates, bool firstOnly, CLoadHost& host)
{
    std::vector<Candidate*> probed;
    std::vector<CComPort*> ports;
    for (Candidate& candidate : candidates)
    {
        if (candidate.found || !candidate.port->IsOpen())
            continue;
        candidate.port->SetBaudRate(BOOT_ROM_BIT_RATE);
        candidate.port->PurgeInput();
        probed.push_back(&candidate);
        ports.push_back(candidate.port.get());
    }
    if (ports.empty())
        return true;
    const BootRomSync sync = SyncBootRoms(ports, host, firstOnly);
    if (sync.cancelled)
        return false;
    for (size_t i = 0; i < probed.size(); ++i)
    {
        if (!sync.ready[i])
            continue;
        wxLogMessage("found unit in recovery mode on %s", probed[i]->name);
        probed[i]->found = true;
        probed[i]->recoveryMode = true;
    }
    return true;
}

// Whether a port that opened is still without a unit: with firstOnly, only when nothing was found.
bool AnyOpenPortUnanswered(const std::vector<Candidate>& candidates, bool firstOnly)
{
    bool anyFound = false;
    bool anyUnanswered = false;
    for (const Candidate& candidate : candidates)
    {
        anyFound = anyFound || candidate.found;
        anyUnanswered = anyUnanswered || (!candidate.found && candidate.port->IsOpen());
    }
    return anyUnanswered && !(firstOnly && anyFound);
}

// "Main.Model?" on every port not already taken by a boot ROM.
bool ProbeRunning(std::vector<Candidate>& candidates, bool firstOnly, CLoadHost& host)
{
    // Every port of a detection carries the run's table.
    const UnitTimings timings = candidates.empty() ? UnitTimings{} : candidates.front().port->Timings();
    for (Candidate& candidate : candidates)
    {
        if (candidate.found)
            continue;
        candidate.port->SetBaudRate(UNIT_BIT_RATE);
        candidate.port->SendBreak(timings.detectionBreak.Ms());
    }
    if (!host.Pause(timings.beforeModelQuery.ms))
        return false;
    std::vector<CComPort*> asked;
    for (Candidate& candidate : candidates)
    {
        if (candidate.found)
            continue;
        AskModel(*candidate.port);
        asked.push_back(candidate.port.get());
    }
    if (!PauseOnceSent(asked, host, timings.modelAnswer.ms))
        return false;
    for (Candidate& candidate : candidates)
    {
        if (candidate.found)
            continue;
        // Only what has already arrived counts.
        wxString line;
        if (!candidate.port->WaitForLine(line, MODEL_REPLY, true, 0))
            continue;
        const wxString model = line.AfterFirst('=');
        // Only a model of the family's table is taken.
        CBuildInfo known;
        if (!known.SetModel(model))
            continue;
        wxLogMessage("found %s on %s", model, candidate.name);
        candidate.found = true;
        candidate.model = model;
        if (firstOnly)
            return true;
    }
    return true;
}
// "Main.Power=On", then the time the boards need to start before they answer, on the host's
// bar. False once cancelled.
bool PowerOnAndWait(CComPort& port, CLoadHost& host)
{
    port.SendCommand("Main.Power=On", true, true);
    // The boards start once the command has reached the unit.
    const auto powerOnStart = port.AnswerStart();
    const long long powerOnMs = port.Timings().powerOn.ms;
    for (int step = 0; step < POWER_ON_STEPS; ++step)
    {
        if (!PauseUntil(host, powerOnStart + std::chrono::milliseconds((step + 1) * powerOnMs / POWER_ON_STEPS)))
            return false;
        host.SetProgress(step);
    }
    return true;
}
} // namespace

void AskModel(CComPort& port)
{
    if (port.GetBitRate() != UNIT_BIT_RATE)
        port.SetBaudRate(UNIT_BIT_RATE);
    // A line the unit sent while the port listened at 9600 bit/s (someone turned a knob) came in
    // as junk; left in the input it would stand before the answer on the same line.
    port.PurgeInput();
    port.SendCommand(MODEL_QUERY, true, true);
}

std::vector<CFoundUnit> FindUnits(const wxArrayString& names, const UnitSearch& search, CLoadHost& host)
{
    // A port that does not open stays in the list; its operations simply fail.
    std::vector<Candidate> candidates;
    for (const wxString& name : names)
    {
        Candidate candidate;
        candidate.name = name;
        candidate.port = std::make_unique<CComPort>();
        candidate.port->SetTrace(search.trace);
        candidate.port->SetTimings(search.timings);
        if (candidate.port->Open(name, BOOT_ROM_BIT_RATE))
            wxLogMessage("%s opened", name);
        else
            wxLogMessage("error opening %s", name);
        candidates.push_back(std::move(candidate));
    }

    std::vector<CFoundUnit> found;
    if (!host.Pause(search.timings.openSettle.ms))
        return found;

    // Each round: the boot ROM sync, then "Main.Model?", on the open ports where nothing has
    // answered yet. A boot ROM that missed the train waits for the next one, and an answer that
    // came too late for its round is asked for again; a port that answered costs no more time.
    for (int round = 1; round <= DETECTION_ROUNDS; ++round)
    {
        if (round > 1)
        {
            if (!AnyOpenPortUnanswered(candidates, search.firstOnly))
                break;
            wxLogMessage("no answer yet: detection round %d of %d on the ports without a unit", round,
                         DETECTION_ROUNDS);
        }
        if (search.probeRecovery && !ProbeRecovery(candidates, search.firstOnly, host))
            return found;

        bool anyRecovery = false;
        bool allFound = !candidates.empty();
        for (const Candidate& candidate : candidates)
        {
            anyRecovery = anyRecovery || candidate.recoveryMode;
            allFound = allFound && candidate.found;
        }
        if (round == 1 && !anyRecovery)
            wxLogMessage("no units found in recovery mode");

        // The wizard wants one unit: a boot ROM anywhere wins over a running unit.
        const bool probeRunning = search.firstOnly ? !anyRecovery : !allFound;
        if (probeRunning && !ProbeRunning(candidates, search.firstOnly, host))
            return found;
    }

    // The other ports close as their objects go.
    for (Candidate& candidate : candidates)
    {
        if (!candidate.found)
            continue;
        CFoundUnit unit;
        unit.portName = candidate.name;
        unit.port = std::move(candidate.port);
        unit.recoveryMode = candidate.recoveryMode;
        unit.model = candidate.model;
        found.push_back(std::move(unit));
    }
    return found;
}

wxString ReadUnitInfo(CComPort& port, CLoadHost& host, CBuildInfo& detected)
{
    const wxString serial = QueryUnit(port, "Main.Serial");
    wxLogMessage("serial number: %s", serial);
    const wxString config = QueryUnit(port, "Video.Config");
    wxLogMessage("hardware config: %s", config);
    detected.ParseHardwareConfig(config);
    detected.ParseBuildString(QueryUnit(port, "Main.Build"));
    detected.m_mainVersion = QueryUnit(port, "Main.Version");

    if (!PowerOnAndWait(port, host))
        return serial;

    detected.m_dspVersion = QueryUnit(port, "DSP.Version");
    detected.m_videoVersion = QueryUnit(port, "Video.Version");
    const struct
    {
        const char* format;
        const wxString& value;
    } versions[] = {
        {"build string: %s", detected.m_build},
        {"main version: %s", detected.m_mainVersion},
        {"DSP version: %s", detected.m_dspVersion},
        {"video version: %s", detected.m_videoVersion},
        {"video MCU version: %s", detected.m_videoMcuVersion},
        {"video VXP version: %s", detected.m_videoVxpVersion},
        {"UART version: %s", detected.m_uartVersion},
    };
    for (const auto& version : versions)
    {
        if (!version.value.empty())
            wxLogMessage(version.format, version.value);
    }

    detected.DeduceAudioBoard();

    // A unit that gave no usable build string: the model's usual video board, and the tuner told
    // by its AM step (9 kHz is a DAB region).
    if (detected.m_build.empty())
    {
        wxString build = detected.m_model + "_" + (detected.m_model == "K310" ? "GX40" : "GX40B") + "_";
        build += QueryUnit(port, "Tuner.AMStep") == "9" ? "DAB" : "XM";
        detected.m_buildGuessed = detected.ParseBuildString(build);
        wxLogMessage("build string: %s", detected.m_build);
    }
    return serial;
}

VersionsAfterLoad ReadVersionsAfterLoad(CComPort& port, CLoadHost& host, bool main, bool dsp, bool video)
{
    VersionsAfterLoad versions;
    if (main)
    {
        versions.main = QueryUnit(port, "Main.Version");
        wxLogMessage("main version after the load: %s", versions.main);
    }
    if (!(dsp || video) || host.IsCancelled() || !PowerOnAndWait(port, host))
        return versions;
    if (dsp)
    {
        versions.dsp = QueryUnit(port, "DSP.Version");
        wxLogMessage("DSP version after the load: %s", versions.dsp);
    }
    if (video)
    {
        versions.video = QueryUnit(port, "Video.Version");
        wxLogMessage("video version after the load: %s", versions.video);
    }
    return versions;
}
