// What the program tells a script that started it.
#pragma once

class CUpgradeSetup;

// 0 for an interactive run. A run from files follows the run's one rule of success
// (RunSucceeded): every module it was to load reports "Program OK" and the settings came back
// whole; no unit found, a failed module, one never loaded or settings not all back, a step's work
// cut short, or a run not yet over (CUnitRun::EndRun): 1.
int RunExitStatus(const CUpgradeSetup& setup);
