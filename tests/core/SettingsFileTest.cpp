// The settings file: what a good file gives, each kind of damaged line refused with its line
// number (by the reader and by the command line, which ends the run before the unit is looked for),
// and the two settings options on the command line.
#include "FirmwareTestSupport.h"
#include "LogCapture.h"
#include "TempDir.h"

#include "settings/SettingsFile.h"
#include "settings/SettingsSnapshot.h"
#include "run/UpgradeSetup.h"

#include <gtest/gtest.h>

#include <wx/log.h>

namespace
{
// Writes small settings files into a temporary directory and runs them through ReadSettingsFile,
// and through CUpgradeSetup::ParseCommandLine as option arguments. The reader gives back either
// the values or a problem holding a line number and a reason; the command line puts the same place
// into its error message, so the damaged-line test checks both from one file. The round trip joins
// WriteSettingsSnapshot to the reader. Text turns a UTF-8 path into the wxString that both take.
wxString Text(const std::string& path)
{
    return wxString::FromUTF8(path.c_str());
}

// Takes the arguments by value so that the program name can go in front, at index 0, without
// changing the caller's list. The tests pass just the options.
bool Parse(CUpgradeSetup& setup, std::vector<wxString> args, CCommandLineError& error)
{
    args.insert(args.begin(), "k3xx-loader");
    return setup.ParseCommandLine(wxArrayString(args.size(), args.data()), error);
}

TEST(SettingsFile, ReadsValuesAsBytesWithLineEndsOfBothKinds)
{
    const TempDir dir;
    // Seven setting lines become six values. The CR before an LF is dropped, the blank line is
    // skipped, and the last line counts though nothing ends it. The first "=" splits a line, so
    // the last one gives the key Tuner.AMStep and the value a=b; of the two Zone2.Mute lines the
    // later one wins.
    const std::string path = dir.Write("good.txt", std::string("Main.Volume=-35\r\n"
                                                               "\n"
                                                               "Source2.Name=Caf\xE9 \tBar\n"
                                                               "Preset1.Name=\n"
                                                               "Main.Model=K310\n"
                                                               "Zone2.Mute=Off\n"
                                                               "Zone2.Mute=On\n"
                                                               "Tuner.AMStep=a=b"));
    CUnitSettings::Values values;
    SettingsFileProblem problem;
    ASSERT_TRUE(ReadSettingsFile(Text(path), values, problem)) << problem.Describe().english;
    const CUnitSettings::Values expected = {
        {"Main.Volume", "-35"},  {"Source2.Name", "Caf\xE9 \tBar"}, {"Preset1.Name", ""},
        {"Main.Model", "K310"},  {"Zone2.Mute", "On"},              {"Tuner.AMStep", "a=b"},
    };
    EXPECT_EQ(expected, values);
}

// A file saved by a Windows editor starts with a UTF-8 byte-order mark: it belongs to no key.
TEST(SettingsFile, AByteOrderMarkIsNoPartOfTheFirstKey)
{
    const TempDir dir;
    const std::string path = dir.Write("bom.txt", std::string("\xEF\xBB\xBFMain.Volume=-35\r\nZone2.Mute=On\r\n"));
    CUnitSettings::Values values;
    SettingsFileProblem problem;
    ASSERT_TRUE(ReadSettingsFile(Text(path), values, problem)) << problem.Describe().english;
    EXPECT_EQ((CUnitSettings::Values{{"Main.Volume", "-35"}, {"Zone2.Mute", "On"}}), values);
}

// A value may hold any byte but CR and LF, as the unit sent it: a snapshot the loader wrote is
// always one it can read back.
TEST(SettingsFile, WhatTheSnapshotWritesReadsBackUnchanged)
{
    const TempDir dir;
    CUnitSettings settings;
    settings.SetValue("Main.Volume", "-12");
    // The length 3 is needed for the NUL in the middle: built from the bare literal, the string
    // would end after the A.
    const std::pair<const char*, std::string> unitValues[] = {
        {"Source1.Name", "\x1B[2J"},
        {"Source2.Name", std::string("A\0B", 3)},
        {"Source3.Name", "\x7F\x01\t\x1F"},
        {"Source4.Name", "Caf\xE9 \xFF"},
        {"Source5.Name", "a=b="},
        {"Preset1.Name", ""},
    };
    for (const auto& value : unitValues)
        ASSERT_TRUE(settings.SetUnitBytes(value.first, value.second));
    const std::string path = dir.Path("snapshot.txt");
    ASSERT_TRUE(WriteSettingsSnapshot(settings, Text(path)));
    CUnitSettings::Values values;
    SettingsFileProblem problem;
    ASSERT_TRUE(ReadSettingsFile(Text(path), values, problem)) << problem.Describe().english;
    // Comparing the whole set also catches a key lost or added on the way.
    EXPECT_EQ(settings.GetValues(), values);
}

// A key the unit sent that begins with the bytes of a byte order mark (a key outside the 615, as
// the unit may send one) comes back whole, though the reader takes a mark off the file's start.
TEST(SettingsFile, AFirstKeyThatBeginsLikeAByteOrderMarkReadsBackWhole)
{
    const TempDir dir;
    const CUnitSettings::Values written = {{"\xEF\xBB\xBF" "Main.Odd", "1"}, {"\xEF\xBB\xBF" "Zone9.X", "\xEF\xBB\xBF"}};
    const std::string path = dir.Path("snapshot.txt");
    ASSERT_TRUE(WriteSettingsValues(written, Text(path)));
    CUnitSettings::Values values;
    SettingsFileProblem problem;
    ASSERT_TRUE(ReadSettingsFile(Text(path), values, problem)) << problem.Describe().english;
    EXPECT_EQ(written, values);
}

// Each damaged line, as the third line of an otherwise good file.
const struct
{
    const char* name;
    // Holds no line end; the test adds it. The long entry is 13 bytes of key and "=" plus 4084 of
    // filler, 4097 in all, one over the limit.
    std::string line;
    // A fragment looked for in the reason. The carriage return entry expects the missing "=",
    // because the text before the lone CR is judged as a line of its own.
    const char* reason;
} DAMAGED_LINES[] = {
    {"no equals sign", "Main.Volume -35", "no \"=\""},
    {"empty key", "=-35", "empty key"},
    {"line over the bound", "Source1.Name=" + std::string(SETTINGS_LINE_MAX - 12, 'x'), "longer than 65536 bytes"},
    {"bare key ended by a carriage return", "Main.Treble\rMain.Bass=1", "no \"=\""},
};

TEST(SettingsFile, ADamagedLineMakesTheWholeFileUnusable)
{
    const TempDir dir;
    for (const auto& damaged : DAMAGED_LINES)
    {
        SCOPED_TRACE(damaged.name);
        const std::string path = dir.Write("bad.txt", "Main.Volume=-35\nMain.Bass=2\n" + damaged.line + "\nMain.Treble=1\n");
        CUnitSettings::Values values;
        SettingsFileProblem problem;
        EXPECT_FALSE(ReadSettingsFile(Text(path), values, problem));
        EXPECT_TRUE(values.empty()) << "nothing of the file is kept";
        EXPECT_EQ(3u, problem.line);
        EXPECT_TRUE(problem.Describe().english.Contains(Text(path) + ", line 3: ")) << problem.Describe().english;
        EXPECT_TRUE(problem.reason.english.Contains(damaged.reason)) << problem.reason.english;

        // On the command line the run ends at once, the error naming file and line.
        LogCapture quiet;
        CUpgradeSetup setup;
        CCommandLineError error;
        EXPECT_FALSE(Parse(setup, {"-restore-settings", Text(path), "-fast"}, error));
        EXPECT_FALSE(error.showHelp);
        EXPECT_TRUE(error.message.english.Contains(Text(path) + ", line 3: ")) << error.message.english;
    }
    // A line of exactly the bound, as long as a retrieval takes, is still good.
    const std::string longest =
        dir.Write("longest.txt", "Source1.Name=" + std::string(SETTINGS_LINE_MAX - 13, 'x') + "\n");
    CUnitSettings::Values values;
    SettingsFileProblem problem;
    EXPECT_TRUE(ReadSettingsFile(Text(longest), values, problem)) << problem.Describe().english;

    EXPECT_FALSE(ReadSettingsFile(Text(dir.Path("missing.txt")), values, problem));
    EXPECT_EQ(0u, problem.line);
    EXPECT_TRUE(problem.Describe().english.Contains("cannot be opened")) << problem.Describe().english;
}

TEST(SettingsFile, CommandLineOptions)
{
    LogCapture quiet;
    const TempDir dir;
    const std::string good = dir.Write("good.txt", "Main.Volume=-35\n");
    const std::string mcu = dir.Write("main.s19", "S0030000FC\n" + MakeS2(0xD0000, {1, 2, 3, 4}) + "\n" + MainFileEnd());

    {
        CUpgradeSetup setup;
        CCommandLineError error;
        ASSERT_TRUE(Parse(setup, {"-BACKUP-Settings", Text(dir.Path("new.txt")), "-fast"}, error)) << error.message.english;
        EXPECT_EQ(SettingsFileAction::Backup, setup.m_options.m_settingsAction);
        EXPECT_EQ(Text(dir.Path("new.txt")), setup.m_options.m_settingsFile);
        EXPECT_TRUE(setup.m_options.m_fromFile);
        EXPECT_TRUE(setup.m_options.m_fast);
    }
    {
        CUpgradeSetup setup;
        CCommandLineError error;
        ASSERT_TRUE(Parse(setup, {"-restore-settings", Text(good)}, error)) << error.message.english;
        EXPECT_EQ(SettingsFileAction::Restore, setup.m_options.m_settingsAction);
        EXPECT_TRUE(setup.m_options.m_fromFile);
        EXPECT_EQ((CUnitSettings::Values{{"Main.Volume", "-35"}}), setup.m_options.m_settingsFromFile);
    }
    for (const std::vector<wxString>& args :
         {std::vector<wxString>{"-restore-settings"}, std::vector<wxString>{"-backup-settings"}})
    {
        CUpgradeSetup setup;
        CCommandLineError error;
        EXPECT_FALSE(Parse(setup, args, error));
        EXPECT_TRUE(error.showHelp) << "an option without its file";
    }
    {
        // A settings run loads no firmware.
        CUpgradeSetup setup;
        CCommandLineError error;
        EXPECT_FALSE(Parse(setup, {"-mcu", Text(mcu), "-restore-settings", Text(good)}, error));
        EXPECT_FALSE(error.showHelp);
        EXPECT_FALSE(error.message.empty());
    }
}
} // namespace
