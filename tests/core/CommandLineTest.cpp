// Reading the command line into the setup: each option, the cases that show the help screen,
// the files that cannot be used, and options given twice.
#include "FirmwareTestSupport.h"
#include "LogCapture.h"
#include "TempDir.h"

#include "common/SystemText.h"
#include "run/CommandLine.h"
#include "run/UpgradeSetup.h"

#include "serial/WireTrace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <wx/log.h>

namespace
{
// Sample files of each kind, in a folder of their own.
struct Files
{
    TempDir dir;
    std::string mcu = dir.Write("main.s19", "S0030000FC\n" + MakeS2(0xD0000, {1, 2, 3, 4}) + "\n" + MainFileEnd());
    std::string mcuOutside =
        dir.Write("outside.s19", MakeS2(0xCFFF8, std::vector<uint8_t>(4, 0)) + "\n" + MainFileEnd());
    std::string gx40 = dir.Write("h400.bin", std::vector<uint8_t>(0x80000, 0x5A));
    std::string gx40Short = dir.Write("short.bin", std::vector<uint8_t>(0x7FFFF, 0x5A));
    std::string gx40b = dir.Write("h450.s19", MakeS2(0x100000, {9, 8, 7}) + "\n" + S2_END_RECORD + "\n");
    std::string gx40bPastEnd =
        dir.Write("past.s19", MakeS2(0x7FFFF8, std::vector<uint8_t>(16, 1)) + "\n" + S2_END_RECORD + "\n");
    std::string dspMaster = dir.Write("master.txt", "words,\n0x11223344, first\n5,\n");
    std::string dspSlave = dir.Write("slave.txt", "words,\n7,\n8,\n9,\n");
    std::string dspBad = dir.Write("bad.txt", "words,\nseven,\n");
    std::string missing = dir.Path("missing.s19");
};

// Parses in its constructor and keeps the outcome, so a test can give the options in one line and
// then look at the setup, the error and the result.
struct Parsed
{
    CUpgradeSetup setup;
    CCommandLineError error;
    bool ok = false;

    explicit Parsed(std::vector<std::string> args)
    {
        LogCapture quiet;
        wxArrayString list;
        // The program name takes the first place, as in a real argument list; the options begin
        // after it.
        list.push_back("k3xx-loader");
        for (const std::string& a : args)
            list.push_back(wxString::FromUTF8(a.c_str()));
        ok = setup.ParseCommandLine(list, error);
    }
};
} // namespace

TEST(CommandLine, OptionsSetTheSetup)
{
    Parsed run({"-AUTO", "-Model", "k310", "-com", "com3", "-log-settings", "-Fast"});
    ASSERT_TRUE(run.ok);
    EXPECT_TRUE(run.setup.m_options.m_auto);
    EXPECT_EQ("K310", run.setup.m_options.m_forcedModel);
    EXPECT_EQ("COM3", run.setup.m_options.m_commandLinePort);
    EXPECT_TRUE(run.setup.m_options.m_logSettings);
    EXPECT_TRUE(run.setup.m_options.m_fast);
    EXPECT_FALSE(run.setup.m_options.m_fromFile);
}

TEST(CommandLine, ADevicePathKeepsItsCase)
{
    EXPECT_EQ("/dev/ttyUSB0", Parsed({"-com", "/dev/ttyUSB0"}).setup.m_options.m_commandLinePort);
    EXPECT_EQ("ttyS1", Parsed({"-com", "ttyS1"}).setup.m_options.m_commandLinePort);
    EXPECT_EQ("COM12", Parsed({"-com", "Com12"}).setup.m_options.m_commandLinePort);
    EXPECT_EQ("comport", Parsed({"-com", "comport"}).setup.m_options.m_commandLinePort);
}

TEST(CommandLine, WhatIsNotUnderstoodShowsTheHelpScreen)
{
    // These are mistakes in the command itself: a word without its dash, a missing value, an
    // unknown model or option, a word left over. A correct option in front, as in the -auto row,
    // does not help.
    const std::vector<std::vector<std::string>> cases = {
        {"auto"}, {"-h"}, {"-model", "K200"}, {"-model"}, {"-com"}, {"-mcu"}, {"-dsp"}, {"-h400"}, {"-h450"},
        {"-auto", "-unknown"}, {"-fast", "extra"}, {"-trace"},
    };
    for (const auto& args : cases)
    {
        Parsed run(args);
        EXPECT_FALSE(run.ok) << args[0];
        EXPECT_TRUE(run.error.showHelp) << args[0];
    }
}

TEST(CommandLine, TraceOpensItsFileForTheRunOrNamesItWhenItCannot)
{
    TempDir dir;
    const std::string path = dir / "trace.txt";
    Parsed run({"-Trace", path, "-auto"});
    ASSERT_TRUE(run.ok) << run.error.message.english;
    ASSERT_NE(nullptr, run.setup.m_session.m_trace);
    EXPECT_TRUE(run.setup.m_session.m_trace->IsOpen());
    EXPECT_TRUE(run.setup.m_options.m_auto) << "the option after the trace is read";
    EXPECT_TRUE(std::filesystem::exists(path)) << "the file is there before any port is opened";

    const std::string unwritable = dir / "no-such-folder/trace.txt";
    Parsed refused({"-trace", unwritable});
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.showHelp);
    EXPECT_EQ("Cannot write the wire trace " + unwritable + ".", refused.error.message.english.ToStdString());
}

TEST(CommandLine, FileOptionsSelectModulesAndLoadTheirImages)
{
    Files files;
    Parsed run({"-mcu", files.mcu, "01010100", "-dsp", files.dspMaster, files.dspSlave, "-h450", files.gx40b, "-auto"});
    ASSERT_TRUE(run.ok) << run.error.message.english;
    const CUpgradeSetup& s = run.setup;
    EXPECT_TRUE(s.m_options.m_fromFile);
    EXPECT_TRUE(s.m_options.m_auto) << "the option after the files is read";
    EXPECT_TRUE(s.m_plan.m_selected[MODULE_MAIN]);
    EXPECT_TRUE(s.m_plan.m_selected[MODULE_DSP]);
    EXPECT_TRUE(s.m_plan.m_selected[MODULE_VIDEO]);
    EXPECT_EQ(0x01010100u, s.m_plan.m_target.m_hardwareConfig);
    EXPECT_EQ(VIDEO_H450, s.m_plan.m_target.m_videoBoard);
    EXPECT_EQ("Unknown", s.m_plan.m_mcuData.GetVersion());
    EXPECT_EQ(2u, s.m_plan.m_dspData.GetImageCount());

    Parsed h400({"-h400", files.gx40});
    ASSERT_TRUE(h400.ok);
    EXPECT_EQ(VIDEO_H400, h400.setup.m_plan.m_target.m_videoBoard);
    EXPECT_EQ("Unknown", h400.setup.m_plan.m_gx40Data.GetVersion());

    Parsed slaveOnly({"-dsp", "NULL", files.dspSlave});
    ASSERT_TRUE(slaveOnly.ok);
    EXPECT_EQ(1u, slaveOnly.setup.m_plan.m_dspData.GetImageCount());
    EXPECT_EQ(2, slaveOnly.setup.m_plan.m_dspData.GetImageMask());
}

TEST(CommandLine, AFileThatCannotBeUsedEndsWithAMessageNamingIt)
{
    Files files;
    // The commands are well formed but what they name cannot be used. COM3 stands where a
    // configuration word could follow and is not one; NULL alone leaves no DSP image at all.
    const std::vector<std::vector<std::string>> cases = {
        {"-mcu", files.missing},
        {"-mcu", files.mcuOutside},
        {"-mcu", files.mcu, "COM3"},
        {"-h400", files.gx40Short},
        {"-h450", files.gx40bPastEnd},
        {"-dsp", files.dspBad},
        {"-dsp", files.dspMaster, files.dspBad},
        {"-dsp", "NULL"},
    };
    for (const auto& args : cases)
    {
        Parsed run(args);
        // The culprit is the last argument in each row, so the message must contain it. NULL is
        // excepted, as it names no file.
        const std::string shown = args.back();
        EXPECT_FALSE(run.ok) << shown;
        EXPECT_FALSE(run.error.showHelp) << shown;
        EXPECT_FALSE(run.error.message.empty()) << shown;
        if (shown != "NULL")
        {
            EXPECT_TRUE(run.error.message.english.Contains(wxString::FromUTF8(shown.c_str()))) << run.error.message.english;
        }
    }
    // a readable S-record file at the wrong addresses is named with the reason
    Parsed outside({"-mcu", files.mcuOutside});
    EXPECT_TRUE(outside.error.message.english.Contains("0xD0000")) << outside.error.message.english;
}

// What the user reads for a file that is refused: the file, the line where there is one, the fault.
TEST(CommandLine, ARefusedImageFileIsNamedWithItsLineAndFault)
{
    TempDir dir;
    const std::vector<uint8_t> d16(16, 0x11);
    const std::string cut = dir.Write("t.s19", "S0030000FC\n" + MakeS2(0xD0000, d16) + "\n");
    const std::string badSum =
        dir.Write("sum.s19", "S0030000FC\n" + MakeS2Lines(0xD0000, std::vector<uint8_t>(48, 0x22), 16, false) +
                                 MakeS2(0xD0030, d16, 1) + "\n" + MainFileEnd());
    const std::string h450 = dir.Write("h450.s19", MakeS2(0x100000, d16) + "\nS2\n");
    const std::string dsp = dir.Write("dsp.txt", "address,data\n1,\n0x1G,\n");
    const struct
    {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-mcu", cut},
         "Cannot load " + cut +
             ": it has no end record (S8) after its last line, 2: the file is cut short, or it was written without one."},
        {{"-mcu", badSum}, "Cannot load " + badSum + ", line 5: the checksum is 9F, the record's bytes call for 9E."},
        {{"-h450", h450}, "Cannot load " + h450 + ", line 2: the record is cut short: it has no byte count."},
        {{"-dsp", dsp}, "Cannot load " + dsp + ", line 3: the text before the comma is not a number of 32 bits."},
    };
    for (const auto& c : cases)
    {
        Parsed run(c.args);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.error.message.english.ToStdString(), c.message);
    }
}

// A file name that is not UTF-8 is a name all the same: the file it names is read, a refusal names it
// as it is, and the option after it stays an option.
TEST(CommandLine, AFileNameThatIsNotUtf8IsKeptAndNamed)
{
    TakeFileNamesAsTheSystemGivesThem();
    TempDir dir;
    const std::string good = dir / "caf\xE9.s19";
    const std::string bad = dir / "na\xEFve\x1B.s19";
    const std::string missing = dir / "gone\xFF.s19";
    {
        std::ofstream(good) << MakeS2(0xD0000, {1, 2, 3, 4}) << "\n" << MainFileEnd();
        std::ofstream(bad) << MakeS2(0xD0000, {1, 2, 3, 4}) << "\n";
    }
    auto parse = [](const std::vector<std::string>& args, CUpgradeSetup& setup, CCommandLineError& error) {
        LogCapture quiet;
        wxArrayString list;
        list.push_back("k3xx-loader");
        for (const std::string& a : args)
            list.push_back(FromSystemBytes(a));
        return setup.ParseCommandLine(list, error);
    };
    {
        CUpgradeSetup setup;
        CCommandLineError error;
        ASSERT_TRUE(parse({"-mcu", good, "-fast"}, setup, error)) << error.message.english;
        EXPECT_TRUE(setup.m_options.m_fast);
        EXPECT_EQ("Unknown", setup.m_plan.m_mcuData.GetVersion());
    }
    const struct
    {
        std::string path;
        std::string message;
    } refused[] = {
        {bad, "Cannot load " + dir / "na\\xEFve\\x1B.s19" + ": it has no end record (S8)"},
        {missing, "Cannot load " + dir / "gone\\xFF.s19" + ": the file cannot be opened."},
    };
    for (const auto& c : refused)
    {
        CUpgradeSetup setup;
        CCommandLineError error;
        EXPECT_FALSE(parse({"-mcu", c.path, "-fast"}, setup, error));
        EXPECT_FALSE(error.showHelp);
        EXPECT_EQ(error.message.english.ToStdString(wxConvUTF8).substr(0, c.message.size()), c.message);
    }
}

TEST(CommandLine, ARepeatedFileOptionReplacesTheEarlierOne)
{
    Files files;
    Parsed dsp({"-dsp", files.dspMaster, files.dspSlave, "-dsp", files.dspMaster});
    ASSERT_TRUE(dsp.ok);
    EXPECT_EQ(1u, dsp.setup.m_plan.m_dspData.GetImageCount()) << "no slave image of the first option stays";
    EXPECT_EQ(1, dsp.setup.m_plan.m_dspData.GetImageMask());

    Parsed mcu({"-mcu", files.mcu, "01010100", "-mcu", files.mcu});
    ASSERT_TRUE(mcu.ok);
    EXPECT_EQ(0u, mcu.setup.m_plan.m_target.m_hardwareConfig);
    // the image goes out as the file has it: the configuration word bytes stay erased
    const uint8_t* image = static_cast<const uint8_t*>(mcu.setup.m_plan.m_mcuData.GetImageData(0));
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(0xFF, image[0x2FFD8]);
    EXPECT_EQ(0xFF, image[0x2FFDB]);
}

namespace
{
// k3xx-flash's --model and --build: a model of the family, a build the loader carries (of that
// model when both are given); what is refused says which builds there are.
TEST(CommandLine, AModelAndABuildAreCheckedAgainstTheCatalogue)
{
    const struct
    {
        const char* model;
        const char* build;
        const char* refusal; // empty: taken
        const char* forcedModel;
        const char* forcedBuild;
    } cases[] = {
        {"K330", "K330_GX40B_DAB", "", "K330", "K330_GX40B_DAB"},
        {"k330", "k330_gx40b_xm", "", "K330", "K330_GX40B_XM"},
        {"", "K310_GX40_XM", "", "", "K310_GX40_XM"},
        {"K340", "", "", "K340", ""},
        {"K200", "", "K200 is not a model of the family: K300, K310, K330 or K340.", "", ""},
        {"K330", "K310_GX40_XM",
         "The loader carries no build K310_GX40_XM of the K330; it carries K330_GX40B_DAB, K330_GX40B_XM.", "", ""},
        {"", "K330_GX40_DAB",
         "The loader carries no build K330_GX40_DAB; it carries K300_GX40B_DAB, K300_GX40B_XM, K310_GX40_DAB, "
         "K310_GX40_XM, K310_GX40B_DAB, K310_GX40B_XM, K330_GX40B_DAB, K330_GX40B_XM, K340_GX40B_DAB, K340_GX40B_XM.",
         "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.model) + " " + c.build);
        CUpgradeSetup setup;
        RunRequest request;
        request.model = c.model;
        request.build = c.build;
        CCommandLineError error;
        const bool taken = TakeRunRequest(setup, request, error);
        EXPECT_EQ(!*c.refusal, taken);
        EXPECT_EQ(std::string(c.refusal), std::string(error.message.english.utf8_str()));
        if (!taken)
            continue;
        EXPECT_EQ(wxString(c.forcedModel), setup.m_options.m_forcedModel);
        EXPECT_EQ(wxString(c.forcedBuild), setup.m_options.m_forcedBuild);
    }
}
} // namespace
