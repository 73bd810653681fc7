// The command line of k3xx-flash: subcommands and options (CLI11), and its files and switches put
// into a run's setup through the wizard's own option functions, so that image and settings files
// are read and refused exactly as the wizard reads and refuses them.
#pragma once

#include "run/CommandLine.h"
#include "run/UpgradeSetup.h"

#include <string>
#include <vector>

enum class FlashCommand
{
    Ports,
    Detect,
    Load,
    Watch,
    BackupSettings,
    RestoreSettings,
    Doctor
};

struct FlashOptions
{
    FlashCommand command = FlashCommand::Ports;
    std::vector<std::string> ports;
    bool json = false;
    bool pickMain = false;
    bool pickDsp = false;
    bool pickVideo = false;
    std::vector<std::string> mcu;     // FILE [WORD]
    std::vector<std::string> dspFile; // MASTER [SLAVE]
    std::string h400;
    std::string h450;
    bool fast = false;
    bool noRestore = false;
    bool allowIncompleteSettings = false;
    bool forceMismatch = false;
    bool dryRun = false; // load --dry-run
    std::string model; // --model: the unit's model, whatever it reports (recovery mode too)
    std::string build; // --build: the build a unit in recovery mode gets
    bool logSettings = false;
    unsigned retries = 0;
    std::string settingsFile;
    std::string loopback; // doctor --loopback PORT
    // watch: the JSON Lines report, whether a unit loaded today loads again, how often a port is
    // probed for its unit.
    std::string reportPath = "k3xx-report.jsonl";
    bool again = false;
    unsigned probeIntervalMs = 3000;
    std::string trace;    // --trace FILE: one wire trace per port, the port's name added to FILE
    bool traceData = false;
    // The unit's waits: the full table unless the tests shortened it (not an option: the
    // environment's K3XX_TEST_WAIT_SCALE, which only a build with the tests takes).
    UnitTimings unitTimings;
};

// Exit statuses, folded over all units by FoldExitStatus.
const int EXIT_ALL_OK = 0;
const int EXIT_MODULE_FAILED = 1;
const int EXIT_BAD_USAGE = 2;
const int EXIT_NO_UNIT = 3;
const int EXIT_PORT_NOT_OPENED = 4;

// Reads argv into options. False when the program is to end at once with *exitStatus: 0 after
// --help, EXIT_BAD_USAGE after a message on standard error.
bool ParseFlashCommandLine(int argc, char** argv, FlashOptions& options, int* exitStatus);

// What the options ask of the run on one port (empty: every port): its files and switches, and
// with --trace the port's own trace file. The run reads the files and opens the trace
// (CUnitRun::TakeRequest).
RunRequest RequestOf(const FlashOptions& options, const wxString& port);
