// Command line of the simulator: the unit's identity, its faults and where it keeps its files.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Where a checksum fault strikes: a module and, for the DSP, the image (1, 2), for the GX40B the
// sector (0 to 111); -1 for the main and GX40 loaders, which send one checksum.
struct ChecksumFault {
    std::string module;   // "main", "dsp", "gx40", "gx40b"
    int index = -1;
    bool missing = false; // true: the checksum is not sent at all; false: a wrong value is sent
};

struct Faults {
    bool noUpgradeConfirm = false;
    bool noAnnounce = false;
    int ackMiss = 0;            // block number (1 = first) whose "OK" is not sent; 0: none
    int ackNg = 0;              // block number whose acknowledgement is "NG"; 0: none
    std::vector<ChecksumFault> checksums;
    int currentCrcs = -1;       // GX40B: current sector CRCs sent before it stops; -1: all
    bool noProgramMode = false; // GX40/GX40B: program mode is not confirmed
    bool noSettingsEcho = false;
    bool oldMainVersion = false;
    // Modules ("main", "dsp", "video") whose image the unit takes and checks, but keeps starting
    // the firmware it had: its version stays the one before the load.
    std::vector<std::string> keepsOldVersion;
    bool k210AfterCycle = false;
    int silentAfter = -1;       // acknowledgements sent after power-up before the unit goes silent
    int loads = -1;             // load attempts that the load faults strike; -1: all
};

struct Options {
    std::string link;
    std::string firmwareDir;
    std::string stateFile;
    std::string transcript;
    std::string controlFile;
    std::string replay;        // a loader's wire trace whose unit side is played instead of a unit

    std::string model = "K330";
    std::string serial = "K3X0012345";
    std::string dspBoard = "SB70";
    std::string videoBoard = "H450";
    std::string tuner = "DAB";
    std::string build;         // empty: model, video token and tuner
    std::string config;        // eight hex digits; empty: from model and video board
    std::string mainVersion = "v1.38";
    std::string dspVersion;    // empty: from the DSP board
    std::string videoVersion;  // empty: from the video board
    std::string otherVersion = "v0.99";
    std::string bootVersion = "VER.1.00";
    std::vector<uint8_t> idCode = {0x4B, 0x33, 0x58, 0x58, 0x2D, 0x49, 0x44};
    std::vector<std::pair<std::string, std::string>> settings;
    std::string settingsFile;  // more initial settings, and bare lines, one a line

    bool startRecovery = false;
    bool lineRate = false;
    int usbLatencyMs = 0;
    // Work times: -1 takes the unit's own figure, which --work-scale multiplies; a figure given
    // on the command line is taken as it is.
    int mainBlockMs = -1;
    int videoBlockMs = -1;
    int dspProgramMs = -1;     // the board's own time: 11000 ms (SB60, SB60q), 4000 ms (SB70, SB70q)
    double workScale = 1.0;
    int loaderIdleMs = 1500;
    // The PC's end of the cable: its adapter pulled once the unit has received this many bytes
    // (-1: never), or the moment the first main load's block of this number (1 = first, 192 =
    // last) has come whole, before the unit answers it (0: never); and plugged back this long
    // after a pull (-1: never).
    int unplugAtByte = -1;
    int unplugAfterMainBlock = 0;
    int plugBackMs = -1;

    // Variants of the unit's firmware.
    std::string lineEnd = "\r";  // how the firmware ends the lines it sends
    bool echo = false;           // it repeats every command line before it answers
    int statusEveryMs = 0;       // an unsolicited status line this often in normal operation; 0: none
    int statusAfterGroupMs = 0;  // one unsolicited status line this long after each group answer; 0: none
    // A slow unit's answer to the group queries: a pause before each group, and after each line.
    int groupPauseMs = 0;
    int answerLineMs = 0;
    // A unit busy before it echoes a set command: a pause of echoPauseMs before the echo of every
    // echoPauseEvery-th one; commands that come meanwhile wait their turn.
    int echoPauseMs = 0;
    int echoPauseEvery = 1;
    // A unit slow over some groups only: a pause before its first answer to the group's query
    // since it entered normal operation, by group (on top of groupPauseMs).
    std::map<std::string, int> firstGroupPauseMs;
    // Answer lines lost to noise: the line of each key is missing from as many of the answers
    // that would carry it, the first ones of the run, as the key is listed here.
    std::vector<std::string> loseLines;
    // The firmware after a main load, and after a power cycle into it: whether the new firmware
    // keeps the user's settings (a real unit's starts from its factory settings), and how long it
    // takes to start, answering nothing and losing what arrives meanwhile.
    bool keepSettingsOnLoad = false;
    int startMs = 0;

    Faults faults;
};

enum class ParseResult { Run, Help, Version, Error };

// Fills options from argv; on Error the message says why.
ParseResult ParseOptions(int argc, char** argv, Options& options, std::string& message);
std::string HelpText();
