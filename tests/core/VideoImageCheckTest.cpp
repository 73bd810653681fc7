// A video image file against the unit it is to go into: the unit's build names its video board,
// and a file for a board it does not have is refused before anything is sent, in the dry run as in
// the load; a unit whose build was not read (or only guessed), or one in its boot ROM, is loaded
// as asked.
#include "DetectedUnit.h"
#include "FirmwareTestSupport.h"
#include "TempDir.h"

#include "firmware/FirmwareData.h"
#include "run/CommandLine.h"
#include "run/RunDecisions.h"
#include "run/UnitRun.h"
#include "run/UpgradeSetup.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The files as the command line takes them: a raw H400 image, an S-record file of the H450 flash.
struct VideoFiles
{
    TempDir dir;
    std::string h400 = dir.Write("h400.bin", std::string(524288, '\x5A'));
    std::string h450 = dir.Write("h450.s28", MakeS2Lines(0x100000, PseudoRandomBytes(64, 9)));
};

void UseVideoFile(CUpgradeSetup& setup, const VideoFiles& files, const std::string& option)
{
    CCommandLineError error;
    const bool taken = option == "h400" ? UseH400ImageFile(setup, files.h400, error)
                                        : UseH450ImageFile(setup, files.h450, error);
    ASSERT_TRUE(taken) << error.message.english;
}

TEST(VideoImageCheck, AFileForABoardTheUnitDoesNotHaveIsRefused)
{
    const struct
    {
        const char* what;
        const char* option; // "h400" or "h450"
        const char* model;  // "": the unit's build was not read
        const char* build;
        const char* config;
        bool recovery;
        const char* refused; // the reason; "": the file is loaded
        // The unit gave no build string that could be read: the detection took the model's usual build.
        bool buildGuessed = false;
    } cases[] = {
        {"an H400 file, an H450 unit", "h400", "K330", "K330_GX40B_DAB", "01000100", false,
         "h400.bin is an image for the H400 video board; the unit's is an H420/H450 (K330_GX40B_DAB)"},
        {"an H400 file, an H420 unit", "h400", "K310", "K310_GX40B_XM", "10000000", false,
         "h400.bin is an image for the H400 video board; the unit's is an H420/H450 (K310_GX40B_XM)"},
        {"an H450 file, an H400 unit", "h450", "K310", "K310_GX40_XM", "10000000", false,
         "h450.s28 is an image for the H450 video board; the unit's is an H400 (K310_GX40_XM)"},
        {"an H400 file, an H400 unit", "h400", "K310", "K310_GX40_DAB", "10000000", false, ""},
        {"an H450 file, an H450 unit", "h450", "K340", "K340_GX40B_XM", "01000100", false, ""},
        {"an H450 file, an H420 unit", "h450", "K310", "K310_GX40B_DAB", "10000000", false, ""},
        {"the unit's build was not read", "h400", "", "", "", false, ""},
        {"the unit's build was the model's usual one, guessed", "h400", "K330", "K330_GX40B_DAB", "01000100", false,
         "", true},
        {"a unit in its boot ROM", "h450", "", "", "", true, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VideoFiles files;
        CUpgradeSetup setup;
        UseVideoFile(setup, files, c.option);
        setup.m_session.m_recoveryMode = c.recovery;
        if (*c.model)
            Detected(setup, {c.model, c.build, c.config, "v1.38", "v1.04b", "v1.05"});
        else if (!c.recovery)
            ASSERT_TRUE(setup.m_session.m_detected.SetModel("K330"));
        setup.m_session.m_detected.m_buildGuessed = c.buildGuessed;
        const BoardLoad board = std::string(c.option) == "h400" ? BoardLoad::Gx40 : BoardLoad::Gx40b;

        const VideoImageMismatch mismatch = FindVideoImageMismatch(setup, board);
        ASSERT_EQ(*c.refused != '\0', mismatch.Found());
        if (mismatch.Found())
            EXPECT_EQ(std::string(c.refused), std::string(mismatch.Describe().english.utf8_str()));
    }
}

// A run from files with an H400 file for an H450 unit: neither the dry run nor the load gets to
// the board, the video module is Not Loaded with the reason and the run fails. No port is open:
// a load that went ahead would end in Error, not Not Loaded.
TEST(VideoImageCheck, TheDryRunAndTheLoadBothRefuseTheFile)
{
    for (const bool dryRun : {true, false})
    {
        SCOPED_TRACE(dryRun ? "dry run" : "load");
        VideoFiles files;
        CUpgradeSetup setup;
        UseVideoFile(setup, files, "h400");
        setup.m_options.m_dryRun = dryRun;
        Detected(setup, {"K330", "K330_GX40B_DAB", "01000100", "v1.38", "v1.04b", "v1.05"});
        CUnitRun run(setup);
        CRunHost host;
        run.LoadBoard(host, RunStep::LoadGx40);
        setup.m_outcome.m_over = true;

        const RunSummary summary = SummarizeRun(setup);
        ASSERT_EQ(1u, summary.modules.size());
        EXPECT_EQ(ModuleResult::NotLoaded, summary.modules[0].result);
        EXPECT_EQ("Not Loaded (h400.bin is an image for the H400 video board; the unit's is an H420/H450 "
                  "(K330_GX40B_DAB))",
                  summary.modules[0].text.english);
        EXPECT_FALSE(summary.succeeded);
    }
}
} // namespace
