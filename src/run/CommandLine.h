// The command-line options that name files, one function each: the wizard's ParseCommandLine and
// k3xx-flash's own parser both call them. Each checks its file (it can be read, it is of the right
// kind) before any port is opened, then selects the module (or the settings run) in the setup;
// false with error.message naming the file and the reason.
#pragma once

#include "run/UpgradeSetup.h"

#include <wx/string.h>

// "-mcu FILE [WORD]": the main image, stamped with WORD (eight hexadecimal digits) when given.
bool UseMainImageFile(CUpgradeSetup& setup, const wxString& path, const wxString& word, CCommandLineError& error);
// "-dsp MASTER [SLAVE]": MASTER may be NULL when a slave file is given.
bool UseDspImageFiles(CUpgradeSetup& setup, const wxString& master, const wxString& slave, CCommandLineError& error);
// "-h400 FILE": a raw image of exactly 512 KiB.
bool UseH400ImageFile(CUpgradeSetup& setup, const wxString& path, CCommandLineError& error);
// "-h450 FILE": an S-record file of the H450 flash.
bool UseH450ImageFile(CUpgradeSetup& setup, const wxString& path, CCommandLineError& error);
// "-backup-settings FILE" and "-restore-settings FILE" (the file read whole and checked now).
bool UseSettingsFile(CUpgradeSetup& setup, SettingsFileAction action, const wxString& path, CCommandLineError& error);
// "-trace FILE" (and k3xx-flash's --trace, one file per port): every byte the run's ports send
// and receive, written to FILE, which is created now; allData keeps image blocks byte by byte.
bool UseWireTrace(CUpgradeSetup& setup, const wxString& path, bool allData, CCommandLineError& error);
// "--model MODEL" and "--build BUILD": a model of the family, and a build the loader carries (of that
// model, when both are given).
bool UseModelAndBuild(CUpgradeSetup& setup, const wxString& model, const wxString& build, CCommandLineError& error);
// A settings run cannot be combined with a firmware file.
bool CheckFileOptionsTogether(const CUpgradeSetup& setup, CCommandLineError& error);

// What a front end with options of its own (k3xx-flash) asks a run for, in its own words: each
// file is read and checked by the Use functions above, before any port is opened.
struct RunRequest
{
    wxString mainFile, mainWord;      // --mcu FILE [WORD]
    wxString dspMaster, dspSlave;     // --dsp-file MASTER [SLAVE]
    wxString h400File, h450File;      // --h400, --h450
    SettingsFileAction settingsAction = SettingsFileAction::None;
    wxString settingsFile;
    bool fast = false;
    bool dryRun = false;              // --dry-run: every check, nothing written to the unit
    bool logSettings = false;
    bool readWholeUnit = false;       // a run from files reads the unit's whole identity too
    wxString model;                   // --model: the model whatever the unit reports (recovery mode too)
    wxString build;                   // --build: the build of a unit in recovery mode
    wxString port;                    // the run's port; empty: every port of the machine
    wxString tracePath;               // the port's wire trace; empty: none
    bool traceData = false;
    UnitTimings unitTimings;          // the unit's waits: the full table unless a test shortened it
};
// The request read into the setup's options and plan; false with error telling why.
bool TakeRunRequest(CUpgradeSetup& setup, const RunRequest& request, CCommandLineError& error);
