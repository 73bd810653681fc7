// One line of log.txt, as the wizard and k3xx-flash both write it.
#include "common/LogFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <wx/datetime.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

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
        // what a unit said, with the bytes that would clear a terminal or start a new line
        {wxLOG_Message, "serial number K3X\x1b[2J0042\r\nMain.Model=K300\x07",
         "[2012-12-19 14:03:07]: serial number K3X\\x1B[2J0042\\x0D\\x0AMain.Model=K300\\x07\n"},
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

#ifndef _WIN32
namespace
{
// A target as the front ends have one: every line through WriteLogLine, under a lock that is not
// recursive. A message that comes back into the target while it writes, on the same thread, is
// counted instead of being waited for (that wait would never end).
class FileTarget : public wxLog
{
public:
    explicit FileTarget(wxFFile& file) : m_file(file) {}

    std::atomic<int> written{0};
    std::atomic<int> dropped{0};
    std::atomic<int> reentered{0};

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override
    {
        static thread_local bool inside = false;
        if (inside)
        {
            ++reentered;
            return;
        }
        inside = true;
        const wxString line = LogFileLine(static_cast<time_t>(info.timestampMS / 1000), level, msg);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ++(WriteLogLine(m_file, line) ? written : dropped);
        }
        inside = false;
    }

private:
    wxFFile& m_file;
    std::mutex m_lock;
};

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Points the descriptor of the open log at path instead: the disk it lies on fills or has room again.
bool Redirect(wxFFile& file, const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    const bool done = fd >= 0 && dup2(fd, fileno(file.fp())) >= 0;
    if (fd >= 0)
        close(fd);
    return done;
}
} // namespace

// The warning is said once per process, so the whole course of a disk that fills, empties and
// fills again is this one test.
TEST(WriteLogLine, AFullDiskDropsLinesWithOneWarningAndTheNextLineThatFitsIsWritten)
{
    TempDir dir;
    const std::string path = dir / "log.txt";
    ASSERT_EQ(0, symlink("/dev/full", path.c_str()));
    wxFFile file;
    ASSERT_TRUE(OpenLogFile(file, path));

    FileTarget target(file);
    wxLog* const previous = wxLog::SetActiveTarget(&target);
    testing::internal::CaptureStderr();

    // Two threads log at once into a file that takes nothing (ENOSPC on every write). The toolkit
    // is not started here, so every thread logs straight into the target, as a worker of
    // k3xx-flash does into its own.
    const int perThread = 500;
    auto logMany = [](const char* who) {
        for (int i = 0; i < perThread; ++i)
            wxLogMessage("%s: block %d sent", who, i);
    };
    std::thread first(logMany, "first");
    std::thread second(logMany, "second");
    first.join();
    second.join();
    wxLog::FlushActive();
    EXPECT_EQ(0, target.reentered.load()) << "a failed write came back into the log";
    EXPECT_EQ(2 * perThread, target.dropped.load());
    EXPECT_EQ(0, target.written.load());

    // the disk has room again: the next line is written, and nothing of those dropped
    const std::string roomy = dir / "roomy.txt";
    EXPECT_TRUE(Redirect(file, roomy));
    wxLogMessage("settings written back");
    EXPECT_EQ(1, target.written.load());
    std::ifstream in(roomy);
    std::stringstream text;
    text << in.rdbuf();
    const std::string written = text.str();
    // "[YYYY-MM-DD HH:MM:SS]: " and the message, alone in the file
    EXPECT_EQ(20u, written.find("]: ")) << written;
    EXPECT_EQ("settings written back\n", written.substr(std::min<size_t>(23, written.size())));

    // full once more: dropped, and said no more
    EXPECT_TRUE(Redirect(file, "/dev/full"));
    wxLogMessage("summary");
    EXPECT_EQ(2 * perThread + 1, target.dropped.load());

    const std::string warnings = testing::internal::GetCapturedStderr();
    wxLog::SetActiveTarget(previous);
    EXPECT_EQ(1u, Count(warnings, "warning: cannot write ")) << warnings;
    EXPECT_NE(std::string::npos, warnings.find(path + " (" + strerror(ENOSPC) + ")")) << warnings;
    EXPECT_EQ(0, target.reentered.load());
}
#endif
