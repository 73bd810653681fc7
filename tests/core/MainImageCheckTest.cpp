// A main image file against the unit it is to go into: named by its bytes where they are a carried
// build's, by its configuration word's model family otherwise, and let through where neither tells.
#include "DetectedUnit.h"
#include "FirmwareTestSupport.h"
#include "TempDir.h"

#include "firmware/FirmwareData.h"
#include "run/CommandLine.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace
{
std::vector<uint8_t> CarriedImage(const wxString& build)
{
    for (const McuImageRecord& record : MCU_IMAGES)
    {
        if (build == record.name)
            return std::vector<uint8_t>(record.data, record.data + record.size);
    }
    ADD_FAILURE() << "no carried image of " << build;
    return std::vector<uint8_t>(MCU_IMAGE_SIZE, 0xFF);
}

struct FileCase
{
    const char* what;
    const char* carried;              // the carried image the file copies; null: bytes no build carries
    std::optional<uint32_t> word;     // the configuration word written into the file
    bool recovery;
    const char* unitModel;            // detected, or in recovery mode the model the user named ("": none)
    const char* unitBuild;
    const char* fileFor;              // the mismatch's build or family; "": the file is loaded
    int changedAt = -1;               // an offset into the image whose byte the file has changed
};

TEST(MainImageCheck, AFileIsRefusedOnlyWhereItsBytesOrItsWordTellAnotherUnit)
{
    const FileCase cases[] = {
        {"the unit's own carried image", "K330_GX40B_DAB", std::nullopt, false, "K330", "K330_GX40B_DAB", ""},
        {"the unit's own image with the user's word", "K330_GX40B_DAB", 0x01010100u, false, "K330", "K330_GX40B_DAB",
         ""},
        {"another model's image", "K300_GX40B_XM", std::nullopt, false, "K330", "K330_GX40B_DAB", "K300_GX40B_XM"},
        {"the same model, another tuner", "K330_GX40B_XM", std::nullopt, false, "K330", "K330_GX40B_DAB",
         "K330_GX40B_XM"},
        {"another build's image stamped with the unit's word", "K340_GX40B_DAB", 0x01000100u, false, "K330",
         "K330_GX40B_DAB", "K340_GX40B_DAB"},
        {"unknown bytes with the K310's word", nullptr, 0x10000000u, false, "K330", "K330_GX40B_DAB",
         "K310 (configuration word 10000000h)"},
        {"unknown bytes with the word of the other models", nullptr, 0x01000100u, false, "K310", "K310_GX40B_DAB",
         "K300/K330/K340 (configuration word 01000100h)"},
        {"unknown bytes with the word of the unit's family", nullptr, 0x01000100u, false, "K330", "K330_GX40B_DAB",
         ""},
        {"unknown bytes with a word no carried image holds", nullptr, 0x01010100u, false, "K310", "K310_GX40B_DAB", ""},
        // The top 40 bytes (word, ID code, reset vector) are what gets stamped; the rest is the build's.
        {"another model's image, 0xFFFDC changed", "K300_GX40B_XM", std::nullopt, false, "K330", "K330_GX40B_DAB",
         "K300_GX40B_XM", 0x2FFDC},
        {"another model's image, 0xFFFE0 changed", "K300_GX40B_XM", std::nullopt, false, "K330", "K330_GX40B_DAB",
         "K300_GX40B_XM", 0x2FFE0},
        {"another model's image, 0xFFFFF changed", "K300_GX40B_XM", std::nullopt, false, "K330", "K330_GX40B_DAB",
         "K300_GX40B_XM", 0x2FFFF},
        {"another model's image, the reset vector changed", "K300_GX40B_XM", std::nullopt, false, "K330",
         "K330_GX40B_DAB", "K300_GX40B_XM", 0x2FFFC},
        {"another model's image, the byte below the top 40 changed: its word is the unit's family's",
         "K300_GX40B_XM", std::nullopt, false, "K330", "K330_GX40B_DAB", "", 0x2FFD7},
        {"recovery mode, no model named", "K300_GX40B_XM", std::nullopt, true, "", "", ""},
        {"recovery mode, the model named is another", "K330_GX40B_DAB", std::nullopt, true, "K310", "",
         "K330_GX40B_DAB"},
        {"recovery mode, the model named is the file's", "K330_GX40B_XM", std::nullopt, true, "K330", "", ""},
        {"recovery mode, the family of another model", nullptr, 0x10000000u, true, "K340", "",
         "K310 (configuration word 10000000h)"},
    };
    for (const FileCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<uint8_t> image = c.carried ? CarriedImage(c.carried) : LoadableMainImage(7);
        if (c.word)
            PutConfigWord(image, *c.word);
        if (c.changedAt >= 0)
            image[c.changedAt] ^= 0x5A;
        const std::string path = WriteMainImageRecords(dir, "main.s28", image);
        CUpgradeSetup setup;
        CCommandLineError error;
        ASSERT_TRUE(UseMainImageFile(setup, path, "", error)) << error.message.english;
        if (c.recovery)
        {
            setup.m_session.m_recoveryMode = true;
            setup.m_options.m_forcedModel = c.unitModel;
        }
        else
            Detected(setup, {c.unitModel, c.unitBuild, "01000100", "v1.38", "v1.04b", "v1.05"});

        const MainImageMismatch mismatch = FindMainImageMismatch(setup);
        EXPECT_EQ(std::string(c.fileFor), std::string(mismatch.fileFor.english.utf8_str()));
        if (!*c.fileFor)
            continue;
        // The message names the file and both sides.
        const std::string unit = *c.unitBuild ? c.unitBuild : c.unitModel;
        EXPECT_EQ("main.s28 holds the main firmware of " + std::string(c.fileFor) + "; the unit is " + unit,
                  std::string(mismatch.Describe().english.utf8_str()));
    }
}

// A build the detection only guessed for a unit that gave none it could read: the file is checked
// against the model alone, so another build of the unit's model is not refused on the guess.
TEST(MainImageCheck, AGuessedBuildTellsTheModelOnly)
{
    TempDir dir;
    const std::string path = WriteMainImageRecords(dir, "main.s28", CarriedImage("K330_GX40B_XM"));
    for (const bool guessed : {false, true})
    {
        CUpgradeSetup setup;
        CCommandLineError error;
        ASSERT_TRUE(UseMainImageFile(setup, path, "", error)) << error.message.english;
        Detected(setup, {"K330", "K330_GX40B_DAB", "01000100", "v1.38", "v1.04b", "v1.05"});
        setup.m_session.m_detected.m_buildGuessed = guessed;
        EXPECT_EQ(guessed ? "" : "K330_GX40B_XM",
                  std::string(FindMainImageMismatch(setup).fileFor.english.utf8_str()))
            << (guessed ? "guessed" : "read");
    }
}

TEST(MainImageCheck, ARefusedFileLeavesTheMainModuleNotLoadedAndTheRunFailed)
{
    TempDir dir;
    const std::string path = WriteMainImageRecords(dir, "k300.s28", CarriedImage("K300_GX40B_XM"));
    CUpgradeSetup setup;
    CCommandLineError error;
    ASSERT_TRUE(UseMainImageFile(setup, path, "", error));
    Detected(setup, {"K330", "K330_GX40B_DAB", "01000100", "v1.38", "v1.04b", "v1.05"});
    RecordMainImageRefused(setup, FindMainImageMismatch(setup));
    setup.m_outcome.m_over = true;

    const RunSummary summary = SummarizeRun(setup);
    ASSERT_EQ(1u, summary.modules.size());
    EXPECT_EQ(ModuleResult::NotLoaded, summary.modules[0].result);
    EXPECT_EQ("Not Loaded (k300.s28 holds the main firmware of K300_GX40B_XM; the unit is K330_GX40B_DAB)",
              summary.modules[0].text.english);
    EXPECT_FALSE(summary.succeeded);
    EXPECT_FALSE(setup.m_outcome.m_mainLoaded);
}
} // namespace
