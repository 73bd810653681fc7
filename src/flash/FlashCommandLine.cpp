/*
 * Turns the command line into FlashOptions, and those into a RunRequest for one port.
 * ParseFlashCommandLine declares the subcommands, with small helpers for the options that several
 * of them share; CLI11 then fills the bound fields of the one options object during app.parse.
 * What remains are the rules between options, checked afterwards and reported through Refuse. A
 * false result means that the program is to end with the status stored in exitStatus, be it after
 * help or after an error. RequestOf runs on options that were parsed before and does no checking
 * of its own.
 */
#include "flash/FlashCommandLine.h"

#include "common/OutsideText.h"
#include "common/SystemText.h"
#include "run/CommandLine.h"
#include "serial/PortName.h"
#include "serial/WireTrace.h"

#include <CLI/CLI.hpp>

#include <iostream>

#ifndef __WINDOWS__
#include <sys/stat.h>
#endif

namespace
{
// Printed under the main help and under detect, load, backup-settings and restore-settings. Watch
// and doctor have tables of their own because their numbers mean other things: 3 is "no unit was
// seen" for watch, and doctor has no 3. A change of a status has to be made in each table that
// names it.
const char* const EXIT_STATUS_HELP =
    "Exit status:\n"
    "  0  every module asked for on every unit reports \"Program OK\" and its user settings came\n"
    "     back whole (or the settings command completed)\n"
    "  1  a module failed or was not loaded (an --mcu file meant for another unit is not), the user\n"
    "     settings did not all come back, or a run was cancelled with Ctrl+C\n"
    "  2  bad usage (such as one port given twice, also under two names of one device), or a file that\n"
    "     does not load (no port is opened)\n"
    "  3  no unit was found on a port\n"
    "  4  a port could not be opened (it does not exist, is no serial port, or another program holds\n"
    "     it); the reason is printed for each such port\n"
    "When units differ, 1 wins over 4, and 4 over 3.\n"
    "Everything is also written to log.txt in the current directory.\n"
    "k3xx-flash speaks English only; the wizard (k3xx-loader) follows the system's language.";

// Goes in front of the status table in the help of both load and watch, so it has to hold for both
// commands.
const char* const LOAD_CHOICE_HELP =
    "Without --main, --dsp, --video or a file option, the modules whose carried version is newer than the "
    "unit's are loaded. When the main firmware fails to load, the terminal asks to power-cycle the unit "
    "(press Enter to try again, q to give up); without a terminal on standard input that unit fails.";

const char* const WATCH_HELP =
    "Each unit ends with one result line and the terminal bell, and a record in the report. A unit is gone "
    "when it has not answered for a few seconds or another serial number answers. A unit with a record of "
    "today whose result is OK is skipped as loaded today; one that failed is loaded again. A unit in "
    "recovery mode needs --mcu FILE or --build BUILD; without them the unit is recorded as failed. Ctrl+C lets the units "
    "being loaded finish and then ends with a tally; a second Ctrl+C stops them at their next exchange.\n"
    "Exit status:\n"
    "  0  every unit seen was loaded and kept its user settings (or was skipped as loaded today)\n"
    "  1  a unit failed or was cancelled, or its record could not be written to the report\n"
    "  2  bad usage, a file that does not load, or a report that cannot be written (no port is opened)\n"
    "  3  no unit was seen\n"
    "Everything is also written to log.txt in the current directory.";

// Where the port is required, CLI11 itself turns down a command without one. Where it is not,
// options.ports stays empty and the command's help promises every port of the machine.
void AddPortOption(CLI::App* command, FlashOptions& options, bool required, const char* help)
{
    CLI::Option* option = command->add_option("-p,--port", options.ports, help)->type_name("PORT");
    if (required)
        option->required();
}

void AddLogSettings(CLI::App* command, FlashOptions& options)
{
    command->add_flag("--log-settings", options.logSettings,
                      "log the user settings as they are read and written back");
}

// The modules and files of a load, and how it goes; load and watch take the same.
void AddLoadOptions(CLI::App* command, FlashOptions& options)
{
    command->add_flag("--main", options.pickMain, "load the carried main firmware");
    command->add_flag("--dsp", options.pickDsp, "load the carried DSP firmware");
    command->add_flag("--video", options.pickVideo, "load the carried video board firmware");
    // One or two values land in options.mcu: the file at index 0 and, if given, the word at index
    // 1. RequestOf takes them apart by position. The digits of the word are not checked here.
    command->add_option("--mcu", options.mcu,
                        "program the main MCU from an S-record file; WORD: the eight hexadecimal digits of the "
                        "hardware configuration word stamped into it")
        ->expected(1, 2)
        ->type_name("FILE [WORD]");
    // Stored by position like --mcu, so the slave's file can come second only if something stands
    // for the master. That is what NULL is for; it is passed on as plain text and gets no special
    // treatment here.
    command->add_option("--dsp-file", options.dspFile,
                        "program the DSP board from text files; MASTER can be NULL to program the slave DSP only")
        ->expected(1, 2)
        ->type_name("MASTER [SLAVE]");
    command->add_option("--h400", options.h400, "program an H400 from a raw 524,288-byte image")->type_name("FILE");
    command->add_option("--h450", options.h450, "program an H450 from an S-record file")->type_name("FILE");
    command->add_flag("--fast", options.fast, "skip saving and restoring the user settings around a main load");
    command->add_flag("--no-restore", options.noRestore,
                   "after a load that left the unit without its settings (recovery mode), keep the factory settings "
                   "instead of writing back the newest snapshot of its serial number");
    command->add_flag("--allow-incomplete-settings", options.allowIncompleteSettings,
                      "load the main firmware even when not all of the unit's user settings could be read: the "
                      "unit then starts from its factory settings, only those read are written back, and the run "
                      "ends with status 1");
    command->add_option("--model", options.model,
                        "the unit's model (K300, K310, K330, K340) whatever it reports; for a unit in recovery mode, "
                        "which cannot say it, the model whose --mcu file is checked")
        ->type_name("MODEL");
    command->add_option("--build", options.build,
                        "bring a unit in recovery mode back with the carried main firmware of BUILD (detect lists the "
                        "builds), as the wizard's hardware page does")
        ->type_name("BUILD");
    command->add_flag("--force-mismatch", options.forceMismatch,
                      "load an --mcu file that is meant for another unit (its bytes are another build's carried "
                      "image, or its configuration word another model's) all the same");
    // A negative number fails the check during parsing and so ends as bad usage, before any of the
    // rules after the parse are looked at.
    command->add_option("--retries", options.retries,
                        "further attempts for a failed DSP or video load (default 0: the module fails)")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber);
}

void AddTraceOptions(CLI::App* command, FlashOptions& options)
{
    CLI::Option* trace =
        command->add_option("--trace", options.trace,
                            "write every byte that crosses each port, with its time, to FILE with the port's name "
                            "added (FILE-ttyUSB0.txt), for support")
            ->type_name("FILE");
    // The needs() call makes --trace-data without --trace a parse error, since there would be no
    // file for the data to go to.
    command->add_flag("--trace-data", options.traceData,
                      "keep every byte of image data in the trace instead of each block's length and CRC-32")
        ->needs(trace);
}

// Whether two port names lead to one device. On POSIX by the device's identity, so that a link and
// the device it points to, or "ttyUSB0" and "/dev/ttyUSB0", are one port; names that lead nowhere
// by their paths. On Windows by the device path, case aside: COM3, com3 and \\.\COM3 are one port.
bool SameDevice(const std::string& first, const std::string& second)
{
    const wxString firstPath = PortDevicePath(wxString::FromUTF8(first.c_str()));
    const wxString secondPath = PortDevicePath(wxString::FromUTF8(second.c_str()));
#ifdef __WINDOWS__
    return firstPath.CmpNoCase(secondPath) == 0;
#else
    // stat follows links, which is why a link and its target compare equal. Both calls must
    // succeed for the identities to count; if either fails, the comparison falls through to the
    // paths.
    struct stat firstDevice = {};
    struct stat secondDevice = {};
    if (stat(firstPath.fn_str(), &firstDevice) == 0 && stat(secondPath.fn_str(), &secondDevice) == 0)
        return firstDevice.st_dev == secondDevice.st_dev && firstDevice.st_ino == secondDevice.st_ino;
    return firstPath == secondPath;
#endif
}

// The first two ports given that are one device, in the order given; empty when there are none.
std::string PortGivenTwice(const std::vector<std::string>& ports)
{
    // The outer loop runs over the later port, so the repeat that is completed first is the one
    // reported. For A B B A, the pair at indexes 1 and 2 is found before the two A's. With no port
    // or a single one the loop body does not run and the result is empty.
    for (size_t later = 1; later < ports.size(); ++later)
        for (size_t earlier = 0; earlier < later; ++earlier)
        {
            if (!SameDevice(ports[earlier], ports[later]))
                continue;
            // Two spellings of one device get a message with both names, as "given twice" would
            // puzzle a user who typed ttyUSB0 and /dev/ttyUSB0.
            if (ports[earlier] == ports[later])
                return "the port " + ports[later] + " is given twice: give each port once";
            return "the ports " + ports[earlier] + " and " + ports[later] + " are one device: give each port once";
        }
    return std::string();
}

// Ends the parse for a broken rule that CLI11 does not know of, with the same status as its own
// errors. It returns false so that a caller can pass the result straight on. The message may quote
// what the user typed, hence the escaping before it reaches the terminal.
bool Refuse(const std::string& message, int* exitStatus)
{
    std::cerr << "k3xx-flash: " << EscapeOutsideBytes(message).utf8_str() << "\nRun with --help for more information.\n";
    *exitStatus = EXIT_BAD_USAGE;
    return false;
}
} // namespace

bool ParseFlashCommandLine(int argc, char** argv, FlashOptions& options, int* exitStatus)
{
    CLI::App app("Loads K3XX firmware from a terminal, on several units side by side.", "k3xx-flash");
    // Exactly one subcommand must be given. This also lets the subcommands bind their options to
    // the same fields, such as options.ports and options.json, without one overwriting another's
    // values.
    app.require_subcommand(1);
    app.footer(EXIT_STATUS_HELP);
    app.set_version_flag("--version", std::string("k3xx-flash ") + K3XX_VERSION, "print the version and exit");

    CLI::App* ports = app.add_subcommand(
        "ports", "list the machine's serial ports and what each is (USB adapter with its ids and strings, on-board)");
    ports->add_flag("--json", options.json, "print the ports as JSON on standard output");

    // The port is optional here, unlike for load and watch, which write to the units and so want
    // each port named.
    CLI::App* detect = app.add_subcommand(
        "detect", "find the unit on each port (every port of the machine without --port) and print what it is");
    AddPortOption(detect, options, false, "a port to look on (repeatable)");
    detect->add_flag("--json", options.json, "print the units as JSON on standard output");

    CLI::App* load = app.add_subcommand(
        "load", "detect the unit on each port and load its firmware, one worker per unit");
    AddPortOption(load, options, true, "a port with a unit to load (repeatable; the units load side by side)");
    AddLoadOptions(load, options);
    // Declared for load alone and not in AddLoadOptions, so watch refuses it as an unknown option.
    load->add_flag("--dry-run", options.dryRun,
                   "detect, propose and check everything a load checks before it writes to the unit (the files "
                   "against the unit, the folder of the settings snapshots, the ports), and write nothing to it; "
                   "the exit status is the one a load would give for those checks");
    AddLogSettings(load, options);
    load->footer(std::string(LOAD_CHOICE_HELP) + "\n\n" + EXIT_STATUS_HELP);

    CLI::App* watch = app.add_subcommand(
        "watch", "the service bench: on each port wait for a unit, load it as load does, wait until it is "
                 "gone, take the next");
    AddPortOption(watch, options, true, "a port of the bench (repeatable; the ports work side by side)");
    AddLoadOptions(watch, options);
    AddLogSettings(watch, options);
    // The default named in the help is not set here: without the option, options.reportPath keeps
    // the value it came with. The text and that value have to agree.
    watch->add_option("--report", options.reportPath,
                      "append a JSON line per unit to FILE (default k3xx-report.jsonl in the current directory)")
        ->type_name("FILE");
    watch->add_flag("--again", options.again, "load a unit again that the report shows as loaded today");
    // Both bounds are included: 50 ms and 600000 ms (ten minutes) pass, 49 is bad usage.
    watch->add_option("--probe-interval", options.probeIntervalMs,
                      "milliseconds between two probes of a port for its unit (default 3000)")
        ->type_name("MS")
        ->check(CLI::Range(50u, 600000u));
    watch->footer(std::string(LOAD_CHOICE_HELP) + "\n\n" + WATCH_HELP);

    CLI::App* backup = app.add_subcommand("backup-settings", "save the unit's user settings to FILE");
    AddPortOption(backup, options, true, "the unit's port");
    // A name without dashes makes this a positional argument. Both settings commands store it in
    // options.settingsFile; whether it is written or read follows from the command.
    backup->add_option("FILE", options.settingsFile, "the settings file to write")->required();
    AddLogSettings(backup, options);

    CLI::App* restore = app.add_subcommand("restore-settings", "send the user settings of FILE to the unit");
    AddPortOption(restore, options, true, "the unit's port");
    restore->add_option("FILE", options.settingsFile, "the settings file to read")->required();
    AddLogSettings(restore, options);

    CLI::App* doctor = app.add_subcommand(
        "doctor", "say for each port whether this user can use it now, and if not, why and how to fix it");
    AddPortOption(doctor, options, false, "a port to check (repeatable; every port of the machine without it)");
    // Takes a port of its own rather than a flag beside --port, as the test needs a cable with
    // joined pins on just that port. The two are kept apart after the parse.
    doctor->add_option("--loopback", options.loopback,
                       "with pins 2 and 3 of the cable joined, send test patterns at 9600 and 115200 bit/s on PORT "
                       "and say whether they come back intact: a broken cable or adapter, or a silent unit")
        ->type_name("PORT");
    doctor->footer("Exit status:\n"
                   "  0  every port checked can be used (--loopback: the patterns came back intact)\n"
                   "  1  a port cannot be used (--loopback: they did not)\n"
                   "  2  bad usage\n"
                   "The findings are also written to log.txt in the current directory.");

    // Load is missing from this list because it has set a longer footer above, which a second call
    // would replace.
    for (CLI::App* command : {detect, backup, restore})
        command->footer(EXIT_STATUS_HELP);
    // Watch, ports and doctor get no trace options, so --trace is an unknown option there.
    for (CLI::App* command : {detect, load, backup, restore})
        AddTraceOptions(command, options);

    try
    {
        // The bound fields are filled here; before this call they hold their defaults. The order
        // of the handlers matters: the help and version exceptions derive from ParseError in
        // CLI11, so a ParseError handler placed first would catch them too and make a request for
        // help end as bad usage.
        app.parse(argc, argv);
    }
    catch (const CLI::CallForHelp& e)
    {
        *exitStatus = app.exit(e);
        // False although nothing went wrong: the help is printed, exitStatus holds CLI11's code
        // for success, and there is no command to run.
        return false;
    }
    catch (const CLI::CallForAllHelp& e)
    {
        *exitStatus = app.exit(e);
        return false;
    }
    catch (const CLI::CallForVersion& e)
    {
        *exitStatus = app.exit(e);
        return false;
    }
    catch (const CLI::ParseError& e)
    {
        // Called for the message it prints. The number it returns is CLI11's own for the kind of
        // error and is dropped, so that every parse error ends with the one status the help
        // documents.
        app.exit(e);
        *exitStatus = EXIT_BAD_USAGE;
        return false;
    }

    // A subcommand converts to true when it was the one parsed. As exactly one is required, the
    // last branch can stand for restore-settings without a test; a new subcommand needs its own
    // branch before it, or it would run as a restore.
    if (*ports)
        options.command = FlashCommand::Ports;
    else if (*detect)
        options.command = FlashCommand::Detect;
    else if (*load)
        options.command = FlashCommand::Load;
    else if (*watch)
        options.command = FlashCommand::Watch;
    else if (*backup)
        options.command = FlashCommand::BackupSettings;
    else if (*doctor)
        options.command = FlashCommand::Doctor;
    else
        options.command = FlashCommand::RestoreSettings;

    // Before any port is opened: a unit on a port given twice would be found on the first and
    // be missing on the second, which its own worker holds.
    const std::string twice = PortGivenTwice(options.ports);
    // Applies to whichever command was given. The ports command has no --port option, so nothing
    // is compared for it.
    if (!twice.empty())
        return Refuse(twice, exitStatus);
    // The required --port has already ruled out an empty list, so this turns down two or more: one
    // settings file belongs to one unit.
    if ((options.command == FlashCommand::BackupSettings || options.command == FlashCommand::RestoreSettings) &&
        options.ports.size() != 1)
        return Refuse("a settings command takes exactly one --port", exitStatus);
    if (options.command == FlashCommand::Doctor && !options.loopback.empty() && !options.ports.empty())
        return Refuse("--loopback names its own port; it cannot be combined with --port", exitStatus);
    // The firmware for a load comes either from the carried images or from files. For example,
    // --main together with --h450 FILE is refused, even though the two name different modules.
    const bool anyFile = !options.mcu.empty() || !options.dspFile.empty() || !options.h400.empty() ||
                         !options.h450.empty();
    if (anyFile && (options.pickMain || options.pickDsp || options.pickVideo))
        return Refuse("--main, --dsp and --video pick carried firmware; they cannot be combined with image files",
                      exitStatus);
    // The one way to a true result; exitStatus has not been touched on it.
    return true;
}

// Builds the request for a single port, so a run over several ports calls for one request each.
// Not everything is copied: the --main, --dsp and --video picks, the retries, and switches such as
// noRestore, allowIncompleteSettings and forceMismatch stay in the options, and whoever acts on
// them has to read them there.
RunRequest RequestOf(const FlashOptions& options, const wxString& port)
{
    auto text = [](const std::string& value) { return FromSystemBytes(value); };
    // The optional second value of --mcu and --dsp-file.
    auto second = [&text](const std::vector<std::string>& values) {
        // A value that was left out becomes an empty string, so "--mcu FILE" gives a mainFile and
        // an empty mainWord.
        return values.size() > 1 ? text(values[1]) : wxString();
    };
    RunRequest request;
    // The test guards the access to element 0, which an empty vector does not have. The same holds
    // for the DSP files below.
    if (!options.mcu.empty())
    {
        request.mainFile = text(options.mcu[0]);
        request.mainWord = second(options.mcu);
    }
    if (!options.dspFile.empty())
    {
        request.dspMaster = text(options.dspFile[0]);
        request.dspSlave = second(options.dspFile);
    }
    request.h400File = text(options.h400);
    request.h450File = text(options.h450);
    if (options.command == FlashCommand::BackupSettings)
        request.settingsAction = SettingsFileAction::Backup;
    else if (options.command == FlashCommand::RestoreSettings)
        request.settingsAction = SettingsFileAction::Restore;
    // For commands other than the two settings commands the action stays as RunRequest sets it up,
    // and the file name is left out with it.
    if (request.settingsAction != SettingsFileAction::None)
        request.settingsFile = text(options.settingsFile);
    request.model = text(options.model);
    request.build = text(options.build);
    request.fast = options.fast;
    request.dryRun = options.dryRun;
    request.logSettings = options.logSettings;
    request.port = port;
    // The port's name goes into the file name, so units that load side by side each get a trace of
    // their own. Without a port there is no such name, and tracePath is left as it was.
    if (!options.trace.empty() && !port.empty())
        request.tracePath = WireTracePathForPort(text(options.trace), port);
    request.traceData = options.traceData;
    // None of the command line's options sets unitTimings; it is handed through as the options
    // object holds it.
    request.unitTimings = options.unitTimings;
    return request;
}
