// The unit's protocols, one file each. Each runs until the unit leaves that state and says
// which state comes next; a pending event (power cycle, end of run) makes it return at once.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Link.h"
#include "Unit.h"

// Programs need time to start; until they have, nothing listens and arriving bytes are lost.
// Each lies well inside the wait the loader keeps before it sends to the program.
// After "Main.Upgrade=OK" the firmware hands the line to the receiver of the loader program
// (the loader waits 100 ms before it sends the program).
constexpr int kUpgradeModeStartMs = 40;
// The boot ROM's first-stage program, after its download (the loader waits 200 ms).
constexpr int kFirstStageStartMs = 60;
// A loader program, after its last byte came, before it announces itself.
constexpr int kLoaderProgramStartMs = 30;

// Normal operation: the text command protocol at 115200 bit/s.
Mode RunTextProtocol(Link& link, Unit& unit);
// The firmware starts, after a power cycle into it or on its new image after a main load: for
// --start-ms it answers nothing, and what arrives meanwhile is lost. False if an event is pending.
bool StartFirmware(Link& link, Unit& unit);
// Whether every key --lose-line names is one the unit answers, and every group --group-pause
// names is a group of its settings; if not, problem says which.
bool CheckTextOptions(const Options& options, const SettingStore& settings, std::string& problem);
// After "Main.Upgrade=Boot": the loader program download and the module's loader.
Mode RunUpgradeMode(Link& link, Unit& unit);
// Recovery: the Renesas standard serial I/O boot ROM.
Mode RunBootRom(Link& link, Unit& unit);

// A loader program: 4-byte header whose last two bytes count the bytes after it, MSB first.
bool ReceiveLoaderProgram(Link& link, Unit& unit, std::vector<uint8_t>& program);
// Announces the loader that the program's size names and runs it.
Mode RunLoaderProgram(Link& link, Unit& unit, const std::vector<uint8_t>& program, bool mainOnly);

// The module loaders; true when the exchange ran to its end (for the main loader: the flash is
// whole again), false when the loader gave up or aborted.
bool RunMainLoader(Link& link, Unit& unit);
bool RunDspLoader(Link& link, Unit& unit);
bool RunGx40Loader(Link& link, Unit& unit);
bool RunGx40bLoader(Link& link, Unit& unit);
