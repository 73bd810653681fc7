// Every pause and timeout the unit prescribes, in one table: what the loader waits for between its
// commands and the unit's answers, with the reason the unit needs each. Every exchange reads its
// waits from the table the port to the unit carries (CComPort::Timings), so that one table holds
// for a whole run.
//
// The programs use the table as it stands (UnitTimings{}). The tests and benchmarks that are not
// about timing run against the simulator, which does its work at once, and shorten the table
// through one switch, the environment variable K3XX_TEST_WAIT_SCALE; a build without the tests
// refuses it (TestWaitScaleFromEnvironment). A wait the real unit needs is never shortened below
// what the simulated unit needs: the pacing of the boot ROM and the start of a loader program keep
// their length, and every wait has a floor below which a scaled table does not go.
#pragma once

#include <optional>
#include <string>

// One wait: its length, and the shortest a table scaled for the tests makes it. A wait whose floor
// is its value is pacing the unit's hardware keeps whatever the simulator is told: it is never
// shortened.
struct UnitWait
{
    unsigned ms = 0;
    unsigned testFloorMs = 0;

    // The wait times factor, never below its floor (nor above its value).
    UnitWait Scaled(double factor) const;
    // As an int, for the calls that take a timeout that way.
    int Ms() const { return static_cast<int>(ms); }
};

struct UnitTimings
{
    // --- finding the unit
    // A port just opened (a USB adapter, the unit's UART) takes a moment before bytes cross it.
    UnitWait openSettle{100, 100};
    // The break before "Main.Model?" returns a unit left in a module loader to its firmware.
    UnitWait detectionBreak{50, 50};
    // After the break the firmware takes this long before it listens to commands again.
    UnitWait beforeModelQuery{500, 100};
    // How long after "Main.Model?" the answers of all ports are read (the answer is one short line).
    UnitWait modelAnswer{100, 100};
    // "Main.Power=On" gets no answer: the unit takes about ten seconds to bring its boards up, and
    // a board asked for its version before then does not answer.
    UnitWait powerOn{10100, 250};
    // Each query of the text protocol ("Main.Version?") gets its answer line within this.
    UnitWait query{500, 250};

    // --- the transfers every module loader shares
    // "Main.Upgrade=Boot" is confirmed with "Main.Upgrade=OK" within this.
    UnitWait upgradeConfirmation{3000, 500};
    // The firmware needs a moment after its confirmation before it takes the loader program;
    // bytes sent earlier are lost.
    UnitWait programDelay{100, 100};
    // The loader program announces itself ("Main.Upgrade=<MODULE>") within this once taken.
    UnitWait announcement{3000, 500};
    // The break that ends every attempt returns the unit to its firmware...
    UnitWait resetBreak{50, 50};
    // ...which then needs this long before it takes commands again.
    UnitWait resetPause{2000, 500};

    // --- the main microcontroller
    // Each 1024-byte block is acknowledged "OK" within this (the first after the flash erase).
    UnitWait mainBlockAck{10000, 2000};
    // The unit's CRC-32 of the whole image, after its last block, within this.
    UnitWait mainChecksum{10000, 2000};
    // The main loader program, downloaded through the boot ROM, announces itself within this.
    UnitWait mainAnnouncement{1000, 500};
    // After a power cycle a unit of the earlier family names its model within this; a unit of
    // this family names another and lets it run out.
    UnitWait earlierFamilyModel{1000, 300};
    // A main firmware that has just been written takes a few seconds before it answers; a look at
    // the unit waits this long for it. The simulated unit's start (its --start-ms) is as long as a
    // real one's, so this keeps its length.
    UnitWait unitStart{8000, 8000};
    // After the settings are back, the firmware stores them before it takes the next command.
    UnitWait afterRestore{1000, 50};
    // A unit found in recovery mode: its boot ROM needs a moment after the probe.
    UnitWait recoverySettle{2000, 100};

    // --- the boot ROM of a unit in recovery mode
    // The boot ROM measures each 00h of its bit-rate adjustment: it needs this long since the one
    // before, never less.
    UnitWait bootAdjustGap{20, 20};
    // After B0h the boot ROM sets 9600 bit/s and echoes B0h within this.
    UnitWait bootSet9600Settle{100, 100};
    // Every other answer of the boot ROM (its version, the status, an echo) comes within this.
    UnitWait bootReply{1000, 300};
    // The first-stage program starts before it can take the loader program.
    UnitWait firstStageStart{200, 200};

    // --- the DSP board
    // The DSP loader answers "OK" before each image within this. Its checksums come within twice
    // the board's programming time (DspLoad.cpp, through Derived).
    UnitWait dspReady{3000, 500};

    // --- the video boards
    // GX40: "OK" after 00h (program mode) within this.
    UnitWait gx40ProgramMode{1000, 300};
    // GX40 and GX40B: each 128-byte block acknowledged within this.
    UnitWait videoBlockAck{10000, 2000};
    // GX40: the CRC-32 of the whole image within this.
    UnitWait gx40Checksum{10000, 2000};
    // GX40B: each sector's CRC-32, before and after programming, within this.
    UnitWait gx40bSectorChecksum{5000, 1000};
    // GX40B: "OK" after the sector map (program mode) within this.
    UnitWait gx40bProgramMode{1000, 300};

    // --- the user settings
    // The unit answers a settings query line after line; a second without a new line means its
    // answer is over. A slow unit pauses that long between its groups, so this keeps its length.
    UnitWait settingsQuiet{1000, 1000};
    // Once every key asked for has come, the answer is over this long after its last line.
    UnitWait settingsSettled{100, 100};
    // Each set command is echoed within this; a unit that echoes nothing costs 615 times it.
    UnitWait settingsEcho{50, 20};
    // The whole retrieval stops this long after its first query even while the unit still talks
    // (the whole answer takes 1.5 s on the wire). A slow unit (the generated ones of the tests, with
    // their pauses) takes many seconds to answer in full, so this keeps its length.
    UnitWait retrievalBackstop{60000, 60000};

    // What the table was shortened by (1: full). A wait that follows from what the unit is loaded
    // with (the DSP board's programming time) is shortened by the same factor, through Derived.
    double shortenedBy = 1.0;

    // Every wait times factor (0 < factor <= 1), none below its floor: the table of the tests.
    UnitTimings ScaledForTests(double factor) const;
    // A wait of ms that follows from the load, shortened as the table is, never below testFloorMs.
    UnitWait Derived(unsigned ms, unsigned testFloorMs) const { return UnitWait{ms, testFloorMs}.Scaled(shortenedBy); }
    // True when every wait has its full length.
    bool Full() const;
};

// The switch by which the tests and benchmarks shorten the table.
const char* const TEST_WAIT_SCALE_VARIABLE = "K3XX_TEST_WAIT_SCALE";

// The factor a text of the switch gives: a number above 0 and at most 1; none for anything else.
std::optional<double> ParseTestWaitScale(const std::string& text);

// What the switch says in this process, as the programs take it.
struct TestWaitScale
{
    bool set = false;        // the variable is in the environment
    bool accepted = false;   // ...and this build takes it, with a valid factor
    double factor = 1.0;
    std::string refusal;     // why it was refused, for the user (empty when accepted or not set)
};
// Reads the switch. Only a build made with the tests (K3XX_TEST_SEAMS) accepts it; any other build
// refuses it, and so does any build for a text that is not a factor: a program that is given it
// there stops instead of running with the waits it was told to shorten, or silently without.
TestWaitScale TestWaitScaleFromEnvironment();
// The table for this process: the full one unless the switch is accepted.
UnitTimings UnitTimingsFor(const TestWaitScale& scale);
