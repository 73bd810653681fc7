// What the program tells a script that started it.
#pragma once

class CUpgradeSetup;

// 0 for an interactive run. A program-from-file run succeeds only when every module it was to
// load reports "Program OK" (the main module of a unit in recovery mode: when its firmware
// went in); no unit found, a failed module or one never loaded: 1.
int RunExitStatus(const CUpgradeSetup& setup);
