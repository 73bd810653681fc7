/*
 * Turns the command line into an Options struct through one static table that also supplies the
 * help text. Each row pairs an option name with a function that checks the value text and stores
 * it, built on the small converters at the top or written as a lambda in the row. ParseOptions
 * looks each argument up in that table, takes the following argument as value when the row names
 * one, and stops at the first failure. Later options act on the same struct, so a repeated scalar
 * option overwrites the earlier value while the list options append. Checks cover one value at a
 * time; nothing here compares one option with another.
 */
#include "Options.h"

#include <cctype>
#include <cstdlib>
#include <functional>
#include <sstream>

namespace {

// Accepts a whole decimal number from 0 to 100000000 and leaves value untouched on failure.
// Because negatives are refused, the -1 defaults in Options, which mean "never", "all" or "the
// unit's own figure", cannot be typed on the command line; they hold only while the option is left
// out.
bool ToInt(const std::string& text, int& value)
{
    // Without this test an empty text would pass as 0: strtol converts nothing and leaves end on
    // the terminator, which the check below takes for a fully read number.
    if (text.empty())
        return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // Text after the digits fails here, as "12x" leaves end on the 'x'. The upper bound keeps the
    // cast to int from losing anything, and it also catches numbers too large for long, since
    // strtol returns LONG_MAX for them.
    if (*end != '\0' || v < 0 || v > 100000000)
        return false;
    value = static_cast<int>(v);
    return true;
}

// The floating-point counterpart of ToInt, for factors from 0 to 1000 inclusive; value changes
// only on success.
bool ToScale(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // Written as !(v >= 0.0) rather than v < 0.0 because strtod also reads "nan", and each ordered
    // comparison with NaN is false: this form refuses it, the simpler one would let it through.
    // "inf" is stopped by the upper bound.
    if (*end != '\0' || !(v >= 0.0) || v > 1000.0)
        return false;
    value = v;
    return true;
}

// Maps the option's word to the actual characters. The match is exact and in lower case, and an
// unknown word leaves lineEnd as it was.
bool ToLineEnd(const std::string& text, std::string& lineEnd)
{
    if (text == "cr")
        lineEnd = "\r";
    else if (text == "lf")
        lineEnd = "\n";
    else if (text == "crlf")
        lineEnd = "\r\n";
    else
        return false;
    return true;
}

// Reads 14 characters as 7 bytes, two characters a byte in the order written, so "4B33..." starts
// with 0x4B, 0x33. The length test comes first, so each substr below yields a full pair.
bool ToHexBytes(const std::string& text, std::vector<uint8_t>& bytes)
{
    if (text.size() != 14)
        return false;
    // Collected apart from the target, so that a bad pair halfway leaves the caller's bytes whole
    // instead of half replaced.
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        std::string pair = text.substr(i, 2);
        long v = std::strtol(pair.c_str(), &end, 16);
        // A pair that strtol cannot read to its end is refused: "4G" stops at the 'G'.
        if (*end != '\0')
            return false;
        out.push_back(static_cast<uint8_t>(v));
    }
    bytes = out;
    return true;
}

// Only checks the form, eight hex digits in either case; the caller keeps the word as text.
bool IsHexWord(const std::string& text)
{
    if (text.size() != 8)
        return false;
    // The cast matters where char is signed: isxdigit is undefined for negative values other than
    // EOF, which bytes above 0x7F would become.
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Parses MOD[:N] for both checksum options; missing tells them apart, true for the one that
// suppresses the checksum and false for the one that falsifies it. "dsp:2" gives module "dsp" with
// index 2, plain "dsp" gives index 1, and "main:1" is refused because that module takes no index.
// The fault is appended only after the checks have passed, so a bad value adds nothing to the
// list.
bool ToChecksumFault(const std::string& text, bool missing, std::vector<ChecksumFault>& faults)
{
    ChecksumFault f;
    f.missing = missing;
    size_t colon = text.find(':');
    // With no colon, find returns npos and substr then takes the whole text, so the module name
    // needs no separate case.
    f.module = text.substr(0, colon);
    if (f.module != "main" && f.module != "dsp" && f.module != "gx40" && f.module != "gx40b")
        return false;
    // Defaults for a module given without a number: the first DSP image, counted from 1, and below
    // it the first GX40B sector, counted from 0. The other two modules keep the -1 of
    // ChecksumFault.
    if (f.module == "dsp")
        f.index = 1;
    if (f.module == "gx40b")
        f.index = 0;
    // An index is allowed just for the two modules that have one. A colon with nothing after it
    // fails too, since ToInt refuses an empty text.
    if (colon != std::string::npos) {
        if (f.module != "dsp" && f.module != "gx40b")
            return false;
        if (!ToInt(text.substr(colon + 1), f.index))
            return false;
        if (f.module == "dsp" && (f.index < 1 || f.index > 2))
            return false;
        // Only the upper bound needs testing, as ToInt has already refused negative numbers.
        if (f.module == "gx40b" && f.index > 111)
            return false;
    }
    faults.push_back(f);
    return true;
}

// One row of the option table. A row with an argName makes ParseOptions consume the next argument;
// for a flag nothing is consumed and apply receives an empty string.
struct OptionEntry {
    const char* name;
    const char* argName; // nullptr: a flag
    const char* help;
    // Checks and stores in one step; false means a bad value. Some of these functions store before
    // they check, so after a false the field may already hold the refused value.
    std::function<bool(Options&, const std::string&)> apply;
};

// Builds the apply function for a free-text field, given as a pointer to member so that one
// function serves all such rows. An empty value is refused.
std::function<bool(Options&, const std::string&)> Text(std::string Options::*member)
{
    return [member](Options& o, const std::string& v) { o.*member = v; return !v.empty(); };
}

// Builds the apply function for a plain number with ToInt's range, so 0 is accepted. Rows that
// need a tighter range, such as --status-every, carry their own lambda with the extra test.
std::function<bool(Options&, const std::string&)> Number(int Options::*member)
{
    return [member](Options& o, const std::string& v) { return ToInt(v, o.*member); };
}

// Builds the apply function for a field with a fixed choice of words. The comparison is exact,
// case included, and the field is written only on a match.
std::function<bool(Options&, const std::string&)> OneOf(std::string Options::*member,
                                                         std::vector<std::string> allowed)
{
    // The list is captured by value because the function lives on in the table long after the
    // parameter is gone.
    return [member, allowed](Options& o, const std::string& v) {
        for (const auto& a : allowed)
            if (a == v) {
                o.*member = v;
                return true;
            }
        return false;
    };
}

// The table is built on the first call and lives until the program ends, so pointers to its rows
// stay valid. Row order is the order of the help list. A new option needs a row here and a field
// in Options; lookup and help then follow by themselves.
const std::vector<OptionEntry>& Entries()
{
    static const std::vector<OptionEntry> entries = {
        {"--link", "PATH", "place a symbolic link to the pseudo-terminal at PATH", Text(&Options::link)},
        {"--firmware", "DIR", "read DIR/manifest.txt: versions of flash contents, initial main flash",
         Text(&Options::firmwareDir)},
        {"--state", "FILE", "keep the flash model and settings in FILE between runs", Text(&Options::stateFile)},
        {"--transcript", "FILE", "write every exchange to FILE", Text(&Options::transcript)},
        {"--replay", "FILE", "play the unit's side of the loader's wire trace FILE instead of a unit; stop at the first byte that differs",
         Text(&Options::replay)},
        {"--control", "FILE", "poll FILE for a command: normal, recovery (power cycle) or quit",
         Text(&Options::controlFile)},
        {"--model", "NAME", "answer to Main.Model? (default K330)", Text(&Options::model)},
        {"--serial", "TEXT", "answer to Main.Serial?", Text(&Options::serial)},
        {"--dsp-board", "NAME", "SB60, SB60q, SB70 or SB70q (default SB70)",
         OneOf(&Options::dspBoard, {"SB60", "SB60q", "SB70", "SB70q"})},
        {"--video-board", "NAME", "H400, H420, H450 or none (default H450)",
         OneOf(&Options::videoBoard, {"H400", "H420", "H450", "none"})},
        {"--tuner", "NAME", "XM or DAB (default DAB); sets Tuner.AMStep to 10 or 9",
         OneOf(&Options::tuner, {"XM", "DAB"})},
        {"--build", "TEXT", "build string before the first main load (default model_board_tuner)",
         Text(&Options::build)},
        {"--config", "HEX8", "configuration word of the initial main flash (default by model and board)",
         [](Options& o, const std::string& v) { o.config = v; return IsHexWord(v); }},
        {"--main-version", "V", "main version until the first main load (default v1.38)",
         Text(&Options::mainVersion)},
        {"--dsp-version", "V", "DSP version until the first DSP load (default by board, e.g. v1.04b)",
         Text(&Options::dspVersion)},
        {"--video-version", "V", "video version until the first video load (default v1.01 / v1.05)",
         Text(&Options::videoVersion)},
        {"--other-version", "V", "version of loaded content the manifest does not know (default v0.99)",
         Text(&Options::otherVersion)},
        {"--boot-version", "TEXT8", "boot ROM version text, 8 characters (default VER.1.00)",
         [](Options& o, const std::string& v) { o.bootVersion = v; return v.size() == 8; }},
        {"--id-code", "HEX14", "ID code stamped into an initial main flash (default 4B3358582D4944)",
         [](Options& o, const std::string& v) { return ToHexBytes(v, o.idCode); }},
        {"--setting", "KEY=VALUE", "initial value of a setting; an unknown key is added (repeatable)",
         [](Options& o, const std::string& v) {
             // Splits at the first '=', so the value may contain more of them: "A=b=c" gives key
             // "A" and value "b=c". An empty value is allowed, an empty key is not.
             size_t eq = v.find('=');
             // The unit's settings can never hold a line end: its lines would no longer be lines.
             if (eq == std::string::npos || eq == 0 || v.find_first_of("\r\n") != std::string::npos)
                 return false;
             // Appended rather than looked up, so a key given twice stays in the list twice, in
             // command-line order.
             o.settings.emplace_back(v.substr(0, eq), v.substr(eq + 1));
             return true;
         }},
        {"--settings-file", "FILE", "initial settings, a line each: key=value (any bytes but CR and LF) or a bare line sent as it stands",
         Text(&Options::settingsFile)},
        {"--start-recovery", nullptr, "start in recovery mode (the boot ROM)",
         [](Options& o, const std::string&) { o.startRecovery = true; return true; }},
        {"--line-rate", nullptr, "deliver bytes no faster than the bit rate allows, both ways",
         [](Options& o, const std::string&) { o.lineRate = true; return true; }},
        {"--usb-latency", "MS", "a USB serial adapter's latency timer: replies shorter than a 62-byte packet reach the PC when it next runs out (default 0: none)",
         Number(&Options::usbLatencyMs)},
        {"--main-block-ms", "MS", "main loader programming time per 1024-byte block (default 12, scaled)",
         Number(&Options::mainBlockMs)},
        {"--video-block-ms", "MS", "video loaders' programming time per 128-byte block (default 1, scaled)",
         Number(&Options::videoBlockMs)},
        {"--dsp-program-ms", "MS", "DSP board programming time before the checksums (default 11000 SB60, 4000 SB70, scaled)",
         Number(&Options::dspProgramMs)},
        {"--work-scale", "F", "multiply the unit's own work times (flash erase and programming, checksums) by F (default 1)",
         [](Options& o, const std::string& v) { return ToScale(v, o.workScale); }},
        {"--line-end", "END", "cr, lf or crlf: how the firmware ends its lines (default cr)",
         [](Options& o, const std::string& v) { return ToLineEnd(v, o.lineEnd); }},
        {"--echo", nullptr, "repeat every command line before answering it",
         [](Options& o, const std::string&) { o.echo = true; return true; }},
        {"--status-every", "MS", "in normal operation send a status line (Main.Volume=value) every MS",
         [](Options& o, const std::string& v) { return ToInt(v, o.statusEveryMs) && o.statusEveryMs > 0; }},
        {"--status-after-group", "MS", "in normal operation send one status line (Main.Volume=value) MS after answering a group query, as when the knob is turned right after (a later group answer puts it off)",
         [](Options& o, const std::string& v) { return ToInt(v, o.statusAfterGroupMs) && o.statusAfterGroupMs > 0; }},
        {"--group-pause-ms", "MS", "a slow unit: pause MS before the answer to each group query (default 0)",
         Number(&Options::groupPauseMs)},
        {"--answer-line-ms", "MS", "a slow unit: pause MS after each line of a group query's answer (default 0)",
         Number(&Options::answerLineMs)},
        {"--echo-pause-ms", "MS", "a busy unit: pause MS before echoing a set command (default 0)",
         Number(&Options::echoPauseMs)},
        {"--echo-pause-every", "N", "pause only before the echo of every N-th set command (default 1: each)",
         [](Options& o, const std::string& v) { return ToInt(v, o.echoPauseEvery) && o.echoPauseEvery > 0; }},
        {"--group-pause", "GROUP:MS", "a pause of MS before the first answer to GROUP? since the unit entered normal operation, e.g. Preset1:1300 (repeatable)",
         [](Options& o, const std::string& v) {
             // Splits at the last colon, since the number is the part after it: "Preset1:1300"
             // gives group "Preset1" and 1300 ms.
             const size_t colon = v.rfind(':');
             int ms = 0;
             if (colon == std::string::npos || colon == 0 || !ToInt(v.substr(colon + 1), ms))
                 return false;
             // Stored in a map, so a group named twice keeps its last pause. Whether such a group
             // exists is not checked here.
             o.firstGroupPauseMs[v.substr(0, colon)] = ms;
             return true;
         }},
        {"--lose-line", "KEY", "the line of KEY is missing from the first answer that would carry it, as lost to noise (repeatable: given twice, from the first two)",
         [](Options& o, const std::string& v) { o.loseLines.push_back(v); return !v.empty(); }},
        {"--keep-settings-on-load", nullptr, "the new main firmware keeps the user's settings (default: it starts from the factory settings)",
         [](Options& o, const std::string&) { o.keepSettingsOnLoad = true; return true; }},
        {"--start-ms", "MS", "the firmware takes MS to start after a main load and after a power cycle: it answers nothing, and what arrives is lost (default 0)",
         Number(&Options::startMs)},
        {"--loader-idle-ms", "MS", "a loader that hears nothing for MS gives up (default 1500)",
         Number(&Options::loaderIdleMs)},
        {"--fault-no-upgrade-confirm", nullptr, "ignore Main.Upgrade=Boot",
         [](Options& o, const std::string&) { o.faults.noUpgradeConfirm = true; return true; }},
        {"--fault-no-announce", nullptr, "confirm upgrade mode, take the loader, never announce it",
         [](Options& o, const std::string&) { o.faults.noAnnounce = true; return true; }},
        {"--fault-ack-miss", "N", "do not acknowledge block N of a load (DSP: image N's ready OK)",
         [](Options& o, const std::string& v) { return ToInt(v, o.faults.ackMiss) && o.faults.ackMiss > 0; }},
        {"--fault-ack-ng", "N", "answer block N of a load with NG",
         [](Options& o, const std::string& v) { return ToInt(v, o.faults.ackNg) && o.faults.ackNg > 0; }},
        {"--fault-checksum", "MOD[:N]", "send a wrong checksum: main, gx40, dsp[:image 1-2], gx40b[:sector 0-111]",
         [](Options& o, const std::string& v) { return ToChecksumFault(v, false, o.faults.checksums); }},
        {"--fault-no-checksum", "MOD[:N]", "send no checksum (and nothing after it), modules as above",
         [](Options& o, const std::string& v) { return ToChecksumFault(v, true, o.faults.checksums); }},
        {"--fault-current-crcs", "N", "GX40B: send only N current sector CRCs, then stop",
         [](Options& o, const std::string& v) { return ToInt(v, o.faults.currentCrcs) && o.faults.currentCrcs < 112; }},
        {"--fault-no-program-mode", nullptr, "GX40/GX40B: do not confirm program mode (no OK after 00h or the sector map)",
         [](Options& o, const std::string&) { o.faults.noProgramMode = true; return true; }},
        {"--fault-no-settings-echo", nullptr, "store set commands without echoing them",
         [](Options& o, const std::string&) { o.faults.noSettingsEcho = true; return true; }},
        {"--fault-old-main-version", nullptr, "answer Main.Version? with v1.36",
         [](Options& o, const std::string&) { o.faults.oldMainVersion = true; return true; }},
        {"--fault-keeps-old-version", "MOD", "take and check an image of MOD (main, dsp or video) but keep running the old one",
         [](Options& o, const std::string& v) {
             // The names differ from those of the checksum options: here the video board is
             // "video", whichever it is, and not "gx40" or "gx40b".
             if (v != "main" && v != "dsp" && v != "video")
                 return false;
             o.faults.keepsOldVersion.push_back(v);
             return true;
         }},
        {"--fault-k210-after-cycle", nullptr, "answer Main.Model? with K210 after a power cycle, until a main load",
         [](Options& o, const std::string&) { o.faults.k210AfterCycle = true; return true; }},
        {"--fault-silent-after", "N", "go silent after N acknowledgements since power-up (0: silent)",
         [](Options& o, const std::string& v) { return ToInt(v, o.faults.silentAfter); }},
        {"--fault-loads", "N", "the load faults strike only the first N load attempts",
         [](Options& o, const std::string& v) { return ToInt(v, o.faults.loads); }},
        {"--unplug-at-byte", "N", "pull the PC's serial adapter once the unit has received N bytes in all: the pseudo-terminal closes (the loader sees a hang-up) and the --link goes; the unit keeps running",
         Number(&Options::unplugAtByte)},
        {"--unplug-after-main-block", "N", "pull the PC's serial adapter, as --unplug-at-byte does, the moment the first main load's block N (1-192; 192: the last) has come, before the unit answers it",
         [](Options& o, const std::string& v) {
             // ToInt stores the number before the range is tested, so the && order matters: the
             // field is compared only once it holds the new value. Zero is refused because it is
             // the field's mark for "never".
             return ToInt(v, o.unplugAfterMainBlock) && o.unplugAfterMainBlock >= 1 && o.unplugAfterMainBlock <= 192;
         }},
        {"--plug-back-ms", "MS", "plug the adapter back MS after --unplug-at-byte or --unplug-after-main-block pulled it: a new pseudo-terminal at the same --link (default: it stays out)",
         Number(&Options::plugBackMs)},
    };
    return entries;
}

} // namespace

// Builds the list from the same table the parser uses, so a row added there shows up here unasked.
std::string HelpText()
{
    std::ostringstream out;
    out << "usage: k3xx-sim [options]\n"
           "A K3XX unit on a pseudo-terminal. Prints \"PORT <path>\" first, then runs until SIGTERM or SIGINT.\n"
           "SIGUSR1 power-cycles the unit into normal mode, SIGUSR2 into recovery mode.\n\n";
    for (const auto& s : Entries()) {
        std::string left = std::string("  ") + s.name + (s.argName ? std::string(" ") + s.argName : "");
        // The help text starts at column 34. "  --link PATH" has 13 characters and gets 21 spaces;
        // a left part of 34 or more would run into its help, so the help moves to the next line
        // with the same indent.
        if (left.size() < 34)
            left.resize(34, ' ');
        else
            left += "\n" + std::string(34, ' ');
        out << left << s.help << "\n";
    }
    // These two are written out by hand because ParseOptions answers them before it searches the
    // table, and they have no row.
    out << "  --help                          this list\n"
           "  --version                       print the version and exit\n";
    return out.str();
}

// Works from left to right and applies each option at once. On Error, Help or Version the options
// before that point are therefore already stored in the struct. message is set only for Error.
ParseResult ParseOptions(int argc, char** argv, Options& options, std::string& message)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Returns as soon as it is met: what follows is not looked at, while a mistake further
        // left has already ended the parse with Error.
        if (arg == "--help" || arg == "-h")
            return ParseResult::Help;
        if (arg == "--version")
            return ParseResult::Version;
        const OptionEntry* entry = nullptr;
        // The whole argument must equal the name, so neither abbreviations nor the "--link=PATH"
        // form are recognised.
        for (const auto& s : Entries())
            if (arg == s.name)
                entry = &s;
        if (!entry) {
            message = "unknown option " + arg;
            return ParseResult::Error;
        }
        std::string value;
        if (entry->argName) {
            // Tests for the end of the arguments before the ++i below, which would otherwise step
            // past the last one.
            if (i + 1 >= argc) {
                message = arg + " needs " + entry->argName;
                return ParseResult::Error;
            }
            // The next argument is taken as it stands, even if it begins with dashes, and the
            // increment keeps the loop from reading it as an option.
            value = argv[++i];
        }
        if (!entry->apply(options, value)) {
            message = "bad value for " + arg + ": " + value;
            return ParseResult::Error;
        }
    }
    return ParseResult::Run;
}
