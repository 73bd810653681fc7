// The journal of a unit's settings on disk: a name no other journal shares, nothing written through
// a planted link, a folder that cannot hold it said as such, and only this unit's open journal found.
#include "settings/SettingsJournal.h"

#include "LogCapture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
wxString Text(const std::string& path)
{
    return wxString::FromUTF8(path.c_str());
}

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const wxDateTime TAKEN(3, wxDateTime::Jan, 2027, 19, 30, 5);

TEST(SettingsJournal, TwoUnitsWithOneSerialNumberInTheSameSecondEachKeepTheirOwnValues)
{
    TempDir dir;
    LogCapture log;
    SettingsJournal first, second;
    wxString why;
    ASSERT_TRUE(OpenSettingsJournal({Text(dir.Path())}, "SN7", TAKEN, {{"Main.Volume", "-35"}}, first, why)) << why;
    ASSERT_TRUE(OpenSettingsJournal({Text(dir.Path())}, "SN7", TAKEN, {{"Main.Volume", "-12"}}, second, why)) << why;
    EXPECT_NE(first.path, second.path);
    EXPECT_EQ((std::vector<std::string>{"settings-SN7-20270103-193005-2.open.txt", "settings-SN7-20270103-193005.open.txt"}),
              Names(dir.Path()));
    EXPECT_EQ("Main.Volume=-35\n", Contents(first.path.ToStdString()));
    EXPECT_EQ("Main.Volume=-12\n", Contents(second.path.ToStdString()));

    // One closes; the other stays open, and a third of that second takes neither name.
    ASSERT_TRUE(CloseSettingsJournal(first));
    EXPECT_FALSE(first.open);
    EXPECT_EQ(Text(dir / "settings-SN7-20270103-193005.txt"), first.path);
    SettingsJournal third;
    ASSERT_TRUE(OpenSettingsJournal({Text(dir.Path())}, "SN7", TAKEN, {{"Main.Volume", "0"}}, third, why)) << why;
    EXPECT_EQ(Text(dir / "settings-SN7-20270103-193005-3.open.txt"), third.path);

    SettingsJournal found;
    ASSERT_TRUE(FindOpenSettingsJournal({Text(dir.Path())}, "SN7", found));
    EXPECT_TRUE(found.open);
    EXPECT_TRUE(found.path == second.path || found.path == third.path) << found.path;
}

TEST(SettingsJournal, APlantedLinkIsNeitherWrittenThroughNorRead)
{
    TempDir dir;
    LogCapture log;
    const std::string victim = dir / "victim.txt";
    std::ofstream(victim) << "keep me\n";
    ASSERT_EQ(0, symlink(victim.c_str(), (dir / "settings-SN7-20270103-193005.open.txt").c_str()));

    SettingsJournal journal;
    wxString why;
    ASSERT_TRUE(OpenSettingsJournal({Text(dir.Path())}, "SN7", TAKEN, {{"Main.Volume", "-35"}}, journal, why)) << why;
    EXPECT_EQ("keep me\n", Contents(victim));
    EXPECT_EQ(Text(dir / "settings-SN7-20270103-193005-2.open.txt"), journal.path);
    struct stat info = {};
    ASSERT_EQ(0, lstat(journal.path.fn_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(0600u, info.st_mode & 0777u) << "the unit's settings are the user's own";

    // The planted link is newer than nothing and names the same unit: it is passed over.
    ASSERT_TRUE(CloseSettingsJournal(journal));
    SettingsJournal found;
    EXPECT_FALSE(FindOpenSettingsJournal({Text(dir.Path())}, "SN7", found));
    EXPECT_NE(std::string::npos, log.Text().find("is a link or belongs to another user")) << log.Text();
}

TEST(SettingsJournal, AFolderThatCannotHoldItIsNamedAndTheNextOneTried)
{
    TempDir dir;
    LogCapture log;
    // A file where the folder should be: no one, root included, can make a folder inside it.
    const std::string blocked = dir / "file";
    std::ofstream(blocked) << "x";
    const std::string inside = blocked + "/settings";
    SettingsJournal journal;
    wxString why;
    EXPECT_FALSE(OpenSettingsJournal({Text(inside)}, "SN7", TAKEN, {{"Main.Volume", "-35"}}, journal, why));
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(why.Contains(Text(inside))) << why;

    const std::string next = dir / "next";
    ASSERT_TRUE(OpenSettingsJournal({Text(inside), Text(next)}, "SN7", TAKEN, {{"Main.Volume", "-35"}}, journal, why))
        << why;
    EXPECT_TRUE(journal.path.StartsWith(Text(next)));
    EXPECT_EQ((std::vector<std::string>{"settings-SN7-20270103-193005.open.txt"}), Names(next))
        << "no temporary file is left";
    struct stat info = {};
    ASSERT_EQ(0, stat(next.c_str(), &info));
    EXPECT_EQ(0700u, info.st_mode & 0777u) << "a folder made for the settings is the user's own";
}

// A folder with room for a few KB only: the dry run's probe must fail there as the journal of a
// unit's settings does, not pass because the probe is small. The file size limit stands in for a
// full disk (writes beyond it fail with EFBIG).
TEST(SettingsJournal, TheProbeNeedsTheRoomOfAWholeJournal)
{
    TempDir dir;
    LogCapture log;
    CUnitSettings::Values values;
    for (int i = 0; i < 615; ++i)
        values["Setting" + std::to_string(i) + ".Value"] = "some value";
    wxString folder, why;
    ASSERT_TRUE(ProbeSettingsJournalFolders({Text(dir / "roomy")}, folder, why)) << why;
    EXPECT_EQ((std::vector<std::string>{}), Names(dir / "roomy")) << "the probe leaves nothing behind";

    const std::string tight = dir / "tight";
    struct rlimit saved = {};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    SettingsJournal journal;
    wxString journalWhy;
    const bool journalOpened = OpenSettingsJournal({Text(tight)}, "SN7", TAKEN, values, journal, journalWhy);
    const bool probed = ProbeSettingsJournalFolders({Text(tight)}, folder, why);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(journalOpened);
    EXPECT_FALSE(probed) << "the probe passed where the journal does not fit";
    EXPECT_TRUE(why.Contains(Text(tight))) << why;
}

TEST(SettingsJournal, OnlyTheOpenJournalOfThatSerialNumberIsFound)
{
    TempDir user, local;
    LogCapture log;
    const auto write = [](const std::string& path, const std::string& text) { std::ofstream(path) << text; };
    write(user / "settings-K3X1-20270101-100000.open.txt", "Main.Volume=-1\n");
    write(local / "settings-K3X1-20270102-100000.open.txt", "Main.Volume=-2\n");
    write(user / "settings-K3X1-20270103-100000.txt", "Main.Volume=-3\n");      // closed
    write(user / "settings-K3X1-2-20270104-100000.open.txt", "Main.Volume=-4\n"); // serial K3X1-2
    write(user / "settings-K3X1-20270105-100000.open.txt.tmp", "Main.Volume=-5\n");

    SettingsJournal found;
    ASSERT_TRUE(FindOpenSettingsJournal({Text(user.Path()), Text(local.Path())}, "K3X1", found));
    EXPECT_EQ(Text(local / "settings-K3X1-20270102-100000.open.txt"), found.path);
    EXPECT_EQ((CUnitSettings::Values{{"Main.Volume", "-2"}}), found.values);
    EXPECT_EQ("K3X1", found.serialNumber);

    EXPECT_FALSE(FindOpenSettingsJournal({Text(user.Path())}, "", found)) << "no serial number tells no unit";
    EXPECT_FALSE(FindOpenSettingsJournal({Text(user.Path())}, "K3X", found));
}
} // namespace

// A recovery's mark is found, and cleared, under any name that reaches the same device: a link of
// one's own, the device it points to, a link to the link; another device's name does not find it.
TEST(RecoveryMark, IsKnownUnderEveryNameOfTheDevice)
{
    TempDir dir;
    const std::string marks = dir / "marks";
    const std::string device = dir / "ttyDEVICE";
    const std::string other = dir / "ttyOTHER";
    std::ofstream(device).put('\n');
    std::ofstream(other).put('\n');
    const std::string link = dir / "by-id";
    const std::string linkToLink = dir / "by-id-again";
    std::filesystem::create_symlink(device, link);
    std::filesystem::create_symlink(link, linkToLink);
    auto text = [](const std::string& path) { return wxString::FromUTF8(path.c_str()); };

    const struct
    {
        std::string markedAs;
        std::string lookedUpAs;
        bool found;
    } cases[] = {
        {link, device, true},
        {device, link, true},
        {device, linkToLink, true},
        {linkToLink, link, true},
        {link, other, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.markedAs + " -> " + c.lookedUpAs);
        MarkRecovery(text(marks), text(c.markedAs));
        EXPECT_EQ(c.found, RecoveryMarked(text(marks), text(c.lookedUpAs)));
        ClearRecoveryMark(text(marks), text(c.lookedUpAs));
        EXPECT_EQ(!c.found, RecoveryMarked(text(marks), text(c.markedAs))) << "cleared under the other name";
        ClearRecoveryMark(text(marks), text(c.markedAs));
        EXPECT_FALSE(RecoveryMarked(text(marks), text(c.markedAs)));
    }
}

// The adapter back under another device name: the link the recovery knew it by now leads there,
// and the new name finds the mark.
TEST(RecoveryMark, IsFoundUnderTheNewNameOfAnAdapterThatCameBack)
{
    TempDir dir;
    const std::string marks = dir / "marks";
    const std::string before = dir / "ttyUSB0";
    const std::string after = dir / "ttyUSB1";
    const std::string byId = dir / "by-id";
    std::ofstream(before).put('\n');
    std::filesystem::create_symlink(before, byId);
    auto text = [](const std::string& path) { return wxString::FromUTF8(path.c_str()); };
    MarkRecovery(text(marks), text(byId));
    // Pulled: the old device goes; back under the next number, the link follows it.
    std::filesystem::remove(before);
    std::filesystem::remove(byId);
    std::ofstream(after).put('\n');
    std::filesystem::create_symlink(after, byId);
    EXPECT_TRUE(RecoveryMarked(text(marks), text(after)));
    ClearRecoveryMark(text(marks), text(after));
    EXPECT_FALSE(RecoveryMarked(text(marks), text(byId)));
}
