// The run's module loads from the setup, for both front ends: each takes the image the run chose
// and the setup's port to the unit, and records the module's result in the setup. The wizard's loader steps
// and k3xx-flash call these; only the host (page or terminal) differs.
#pragma once

#include "loaders/BoardLoad.h"
#include "loaders/Transfer.h"

#include <wx/string.h>

class CUpgradeSetup;

// What a detection reads once FindUnits found the unit and TakeFoundUnit took it: in recovery mode
// only a pause while the boot ROM settles; for a run from files only the main version and the
// serial number, and its build for a main or video image file to be checked against (unless its
// options ask for the whole unit); otherwise the identity and versions
// (ReadUnitInfo) and, but for a run from files, the target's word. Then a model named on the
// command line. The serial number when it was read, else empty.
wxString ReadFoundUnit(CUpgradeSetup& setup, CLoadHost& host);

// The video board load of the run's target board (VideoBoardLoadOf; Gx40b for a board it has none
// for).
BoardLoad VideoBoardLoad(const CUpgradeSetup& setup);

// Whether the run has an image for the board's loader to send.
bool BoardImageAvailable(CUpgradeSetup& setup, BoardLoad board);

// One attempt at a board's firmware, its result recorded. Without an open port to the unit: the
// start line, "no port open to the unit" and Error.
bool LoadBoardOnce(CUpgradeSetup& setup, CLoadHost& host, BoardLoad board);

// The board's load with the retry rule (LoadWithRetry, the question about moduleName). Without an
// open port or without an image another attempt could not change anything: one attempt, and its
// failure ends as Skipped without a question. The result is Error from the start and then each
// attempt's own.
LoadOutcome LoadBoard(CUpgradeSetup& setup, CLoadHost& host, BoardLoad board, const wxString& moduleName);

// A settings run (-backup-settings or -restore-settings): the transfer, its "User settings" result
// in the setup and the log line "user settings: %s". False when it was cancelled before its end
// (the result is then not recorded); true otherwise, whatever the result.
bool RunSettingsFile(CUpgradeSetup& setup, CLoadHost& host);
