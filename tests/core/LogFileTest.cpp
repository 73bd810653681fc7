// One line of log.txt, as the wizard and k3xx-flash both write it.
#include "common/LogFile.h"

#include <gtest/gtest.h>

#include <wx/datetime.h>

TEST(LogFileLine, StampColonSpaceTheLevelAndTheMessageAsGiven)
{
    // 19 December 2012, 14:03:07 local time, as the log shows it
    const time_t when = wxDateTime(19, wxDateTime::Dec, 2012, 14, 3, 7).GetTicks();
    const struct
    {
        wxLogLevel level;
        const char* message;
        const char* line;
    } cases[] = {
        {wxLOG_Message, "program start: C:\\Loader\\loader.exe",
         "[2012-12-19 14:03:07]: program start: C:\\Loader\\loader.exe\n"},
        {wxLOG_Info, "100%s done %n %d", "[2012-12-19 14:03:07]: 100%s done %n %d\n"},
        {wxLOG_Warning, "weak signal", "[2012-12-19 14:03:07]: Warning: weak signal\n"},
        {wxLOG_Error, "can't open file 'image.s19'", "[2012-12-19 14:03:07]: Error: can't open file 'image.s19'\n"},
        {wxLOG_FatalError, "out of memory", "[2012-12-19 14:03:07]: Error: out of memory\n"},
        {wxLOG_Message, "", "[2012-12-19 14:03:07]: \n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.line, LogFileLine(when, c.level, c.message)) << c.message;

    // single-digit fields are padded
    const time_t early = wxDateTime(2, wxDateTime::Mar, 2024, 4, 5, 6).GetTicks();
    EXPECT_EQ("[2024-03-02 04:05:06]: x\n", LogFileLine(early, wxLOG_Message, "x"));
}

TEST(FileLocationsNote, NamesTheLogAndBothSnapshotFoldersInFull)
{
    const struct
    {
        const char* folder;
        const char* userFolder;
        const char* note;
    } cases[] = {
#ifdef _WIN32
        {"C:\\Users\\Public\\Documents\\K3XX Firmware Loader", "C:\\Users\\ann\\AppData\\Local\\K3XX Firmware Loader\\settings",
         "Log: C:\\Users\\Public\\Documents\\K3XX Firmware Loader\\log.txt\n"
         "Settings snapshots: C:\\Users\\Public\\Documents\\K3XX Firmware Loader and "
         "C:\\Users\\ann\\AppData\\Local\\K3XX Firmware Loader\\settings"},
        // no home for the user's folder: the snapshots go beside the log only
        {"D:\\bench", "", "Log: D:\\bench\\log.txt\nSettings snapshots: D:\\bench"},
        // a trailing separator (the root folder) is not doubled
        {"C:\\", "", "Log: C:\\log.txt\nSettings snapshots: C:\\"},
#else
        {"/home/ann/Documents/K3XX Firmware Loader", "/home/ann/.local/share/k3xx-loader/settings",
         "Log: /home/ann/Documents/K3XX Firmware Loader/log.txt\n"
         "Settings snapshots: /home/ann/Documents/K3XX Firmware Loader and /home/ann/.local/share/k3xx-loader/settings"},
        // no home for the user's folder: the snapshots go beside the log only
        {"/srv/bench", "", "Log: /srv/bench/log.txt\nSettings snapshots: /srv/bench"},
        // a trailing separator (the root folder) is not doubled
        {"/", "", "Log: /log.txt\nSettings snapshots: /"},
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.note, FileLocationsNote(c.folder, c.userFolder)) << c.folder;
}
