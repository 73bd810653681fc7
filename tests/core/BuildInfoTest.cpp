/*
 * Checks how version strings are split and ordered, how a CBuildInfo works out its build string,
 * boards and tuner, and what CUpgradeSetup::Reset clears. Most tests run a table of inputs, with a
 * fresh object for each row where an object is needed, so no row leans on the one before. The
 * model comes first: SetConfiguration and DeduceAudioBoard fail without one, so the tests call
 * SetModel before them. A value of -1 means unknown in the board, tuner and model index fields.
 */
#include "common/BuildInfo.h"
#include "run/UpgradeSetup.h"

#include "ModuleResultPrinting.h"

#include <gtest/gtest.h>

namespace
{
// A result of 1 does not only mean that a is newer. Versions with different letters, and strings
// that are not in the expected form, give 1 whichever way round they are passed, so swapping the
// arguments does not negate the result.
struct VersionCase
{
    const char* a;
    const char* b;
    int expected;
};

TEST(Versions, CompareVersionsOrdersAsTheUnitFamilyDoes)
{
    // Beta numbers compare as numbers: 3 against 12 gives -1, though as text "3" sorts after "12".
    // A release ranks above its betas, but "beta 0" and "beta " with nothing after the space count
    // as the release itself.
    const VersionCase cases[] = {
        {"v1.21", "v1.20", 1},
        {"v1.21", "v1.21", 0},
        {"v1.21", "v1.22", -1},
        {"v2.00", "v1.99", 1},
        {"v1.21", "v1.21 beta 3", 1},
        {"v1.21 beta 3", "v1.21 beta 12", -1},
        {"v1.21 beta 0", "v1.21", 0},
        {"v1.21 beta ", "v1.21", 0},
        {"v1.21 beta", "v1.21", 1},
        {"V1.21", "v1.21", 0},
        {"v1.21a", "v1.21", 1},
        {"v1.21", "v1.21a", 1},
        {"v1.21a", "v1.21A", 1},
        {"v1.21c beta 2", "v1.21c beta 1", 1},
        {"v1.21c beta 1", "v1.21c", -1},
        {"v1.21", "", 1},
        {"", "v1.21", 1},
        {"v10.00", "v1.00", 1},
        {"v1.00", "v10.00", 1},
        {"v1.2", "v1.20", 1},
        {"v1.21 ", "v1.21", 1},
        {"v1.21 beta 99999999999999999999", "v1.21 beta 5", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareVersions(wxString::FromUTF8(c.a), wxString::FromUTF8(c.b)), c.expected)
            << c.a << " vs " << c.b;
}

TEST(Versions, ParseVersionFields)
{
    // The three numbers are major, minor and beta: "v1.23c beta 4" gives 1, 23 and 4.
    int n[3];
    wxChar letter;
    ASSERT_TRUE(ParseVersion("v1.23c beta 4", n, letter));
    EXPECT_EQ(n[0], 1);
    EXPECT_EQ(n[1], 23);
    EXPECT_EQ(n[2], 4);
    EXPECT_EQ(letter, wxT('c'));
    ASSERT_TRUE(ParseVersion("v3.07", n, letter));
    // No beta is stored as the largest int, which is what puts a release above each of its betas
    // in a plain number comparison.
    EXPECT_EQ(n[2], 2147483647);
    EXPECT_EQ(letter, wxT(' '));
    // The letter keeps its case, which is why v1.21a and v1.21A do not compare as equal above.
    ASSERT_TRUE(ParseVersion("v1.23C", n, letter));
    EXPECT_EQ(letter, wxT('C'));
    // The leading v is required, and a major number of 0 is refused.
    EXPECT_FALSE(ParseVersion("1.23", n, letter));
    EXPECT_FALSE(ParseVersion("v0.23", n, letter));
}

TEST(BuildInfo, SetModelAcceptsOnlyTheFamilyNamesExactly)
{
    CBuildInfo info;
    EXPECT_TRUE(info.SetModel("K310"));
    EXPECT_EQ(info.m_modelIndex, 1);
    // Near misses in case, spacing and number. A refused name must leave the earlier model and its
    // index in place together, hence the checks inside the loop.
    for (const char* bad : {"k310", "K 310", "K210", ""})
    {
        EXPECT_FALSE(info.SetModel(bad)) << bad;
        EXPECT_EQ(info.m_model, "K310");
        EXPECT_EQ(info.m_modelIndex, 1);
    }
}

TEST(BuildInfo, SetConfigurationFollowsTheModelMasks)
{
    CBuildInfo none;
    EXPECT_FALSE(none.SetConfiguration(VIDEO_H450, 1));

    CBuildInfo k300;
    k300.SetModel("K300");
    EXPECT_TRUE(k300.SetConfiguration(VIDEO_H450, 1));
    EXPECT_EQ(k300.m_build, "K300_GX40B_DAB");
    // The K300 takes the H450 with tuner 1 but neither the H400 nor tuner 2; -1 and 6 lie outside
    // the board range.
    EXPECT_FALSE(k300.SetConfiguration(VIDEO_H400, 1));
    EXPECT_FALSE(k300.SetConfiguration(VIDEO_H450, 2));
    EXPECT_FALSE(k300.SetConfiguration(-1, 0));
    EXPECT_FALSE(k300.SetConfiguration(6, 0));
    // After four refusals the build, the board and the tuner still belong to the last accepted
    // choice, so a failed call never leaves a half-changed set.
    EXPECT_EQ(k300.m_build, "K300_GX40B_DAB");
    EXPECT_EQ(k300.m_videoBoard, VIDEO_H450);
    EXPECT_EQ(k300.m_tuner, 1);
}

// On a failed row the board and tuner are expected to be -1 and the build empty. The text and the
// resulting build can differ, because the build is made with the model of the object.
struct BuildCase
{
    const char* model;
    uint32_t config;
    const char* text;
    bool ok;
    int video;
    int tuner;
    const char* build;
};

TEST(BuildInfo, ParseBuildString)
{
    // GX40B does not name one board: for the K310 the hardware word decides, 0x10000000 giving
    // H420 while 0 and 0x20000000 give H450. The model in the text does not count, so
    // "K330_GX40_DAB" on a K310 becomes "K310_GX40_DAB". The board must suit the object's model:
    // GX40 is accepted for the K310 and refused for the K330.
    const BuildCase cases[] = {
        {"K310", 0x10000000, "K310_GX40B_XM", true, VIDEO_H420, 0, "K310_GX40B_XM"},
        {"K310", 0x00000000, "K310_GX40B_XM", true, VIDEO_H450, 0, "K310_GX40B_XM"},
        {"K310", 0x20000000, "K310_GX40B_XM", true, VIDEO_H450, 0, "K310_GX40B_XM"},
        {"K310", 0, "K310_GX40_DAB", true, VIDEO_H400, 1, "K310_GX40_DAB"},
        {"K310", 0, "K310_GX40B", false, -1, -1, ""},
        {"K310", 0, "K330_GX40_DAB", true, VIDEO_H400, 1, "K310_GX40_DAB"},
        {"K310", 0, "_GX40_XM", true, VIDEO_H400, 0, "K310_GX40_XM"},
        {"K330", 0, "K330_GX40_XM", false, -1, -1, ""},
        {"K330", 0, "K330_gx40b_XM", false, -1, -1, ""},
        {"K330", 0, "", false, -1, -1, ""},
        {"K340", 0x01000100, "K340_GX40B_DAB", true, VIDEO_H450, 1, "K340_GX40B_DAB"},
    };
    for (const auto& c : cases)
    {
        CBuildInfo info;
        info.SetModel(c.model);
        // The word has to be in place before the parse, which reads it to choose between boards.
        info.m_hardwareConfig = c.config;
        EXPECT_EQ(info.ParseBuildString(c.text), c.ok) << c.text;
        EXPECT_EQ(info.m_videoBoard, c.video) << c.text;
        EXPECT_EQ(info.m_tuner, c.tuner) << c.text;
        EXPECT_EQ(info.m_build, c.build) << c.text;
    }
}

TEST(BuildInfo, ParseHardwareConfigNeedsExactlyEightHexDigits)
{
    // A leading space or plus sign, which strtoul would accept, makes the text invalid even when
    // the length is eight.
    const struct
    {
        const char* text;
        bool ok;
        uint32_t word;
    } cases[] = {
        {"01000100", true, 0x01000100}, {"deadBEEF", true, 0xDEADBEEF}, {"1000000", false, 0},
        {"010001000", false, 0},        {"0100010g", false, 0},         {" 1000000", false, 0},
        {"+1000000", false, 0},         {"", false, 0},
    };
    for (const auto& c : cases)
    {
        CBuildInfo info;
        // Starting from a nonzero word shows that a failed parse sets it to 0 instead of leaving
        // the old value.
        info.m_hardwareConfig = 0x12345678;
        EXPECT_EQ(info.ParseHardwareConfig(c.text), c.ok) << c.text;
        EXPECT_EQ(info.m_hardwareConfig, c.word) << c.text;
    }
}

TEST(BuildInfo, DeduceAudioBoardFromTheDspVersionLetter)
{
    // For the K330 the letters c, e and d select boards 0, 1 and 3. Anything else gives 2,
    // including no letter, a capital C, an empty version or a wrong first character. The leading v
    // may be a capital, and a beta suffix does not matter.
    const struct
    {
        const char* version;
        int board;
    } cases[] = {
        {"v1.02c", 0}, {"v1.02e", 1}, {"v1.05d", 3}, {"v1.05b", 2}, {"v1.05", 2},
        {"v1.05C", 2}, {"", 2},       {"x1.05c", 2}, {"V1.02e", 1}, {"v1.02c beta 3", 0},
    };
    for (const auto& c : cases)
    {
        CBuildInfo info;
        info.SetModel("K330");
        info.m_dspVersion = c.version;
        EXPECT_TRUE(info.DeduceAudioBoard()) << c.version;
        EXPECT_EQ(info.m_audioBoard, c.board) << c.version;
    }
    // The same version gives board 0 when a model is set, so the missing model alone causes this
    // failure.
    CBuildInfo noModel;
    noModel.m_dspVersion = "v1.02c";
    EXPECT_FALSE(noModel.DeduceAudioBoard());
    EXPECT_EQ(noModel.m_audioBoard, -1);
}

TEST(BuildInfo, NamesAndUnknowns)
{
    CBuildInfo info;
    EXPECT_EQ(info.GetChoiceName(ROW_VIDEO), "unknown");
    info.m_videoBoard = VIDEO_H400;
    EXPECT_EQ(info.GetChoiceName(ROW_VIDEO), "H400");
    info.m_videoBoard = 6;
    EXPECT_EQ(info.GetChoiceName(ROW_VIDEO), "unknown");
    EXPECT_EQ(info.GetChoiceName(7), "unknown");

    // The module name depends on the board: these three and an unknown board give the plain name,
    // while the H500 gives "Video MCU".
    for (int board : {int(VIDEO_H400), int(VIDEO_H420), int(VIDEO_H450), -1})
    {
        info.m_videoBoard = board;
        EXPECT_EQ(info.GetModuleName(MODULE_VIDEO), "Video");
    }
    info.m_videoBoard = VIDEO_H500;
    EXPECT_EQ(info.GetModuleName(MODULE_VIDEO), "Video MCU");
    EXPECT_EQ(info.GetModuleName(MODULE_MAIN), "Main");
    EXPECT_EQ(info.GetModuleName(MODULE_UART), "UART");
    EXPECT_EQ(info.GetModuleName(5), "unknown");
    EXPECT_EQ(info.GetModuleName(-1), "unknown");

    EXPECT_EQ(GetAudioBoardName(3), "SB70q");
    const wxChar* models[] = {wxT("K300"), wxT("K310")};
    // The match is exact and case-sensitive; the count is passed because the array has no end
    // marker.
    EXPECT_EQ(FindString("K310", models, 2), 1);
    EXPECT_EQ(FindString("k310", models, 2), -1);
}

TEST(UpgradeSetup, ResetKeepsOptionsAndPort)
{
    CUpgradeSetup setup;
    // Every field checked below first gets a value other than its default, so the test can tell
    // kept from cleared. The session is only partly cleared: its port name stays while recovery
    // mode and the detected unit go.
    setup.m_options.m_fast = true;
    setup.m_options.m_commandLinePort = "ttyUSB0";
    setup.m_session.m_portName = "ttyUSB0";
    setup.m_session.m_recoveryMode = setup.m_plan.m_redetect = setup.m_outcome.m_mainLoaded = true;
    setup.m_session.m_detected.SetModel("K300");
    setup.m_plan.m_target.SetModel("K300");
    setup.m_plan.m_selected[MODULE_DSP] = true;
    setup.m_outcome.m_results[MODULE_DSP] = ModuleResult::ProgramOk;
    setup.Reset();
    EXPECT_TRUE(setup.m_options.m_fast);
    EXPECT_EQ(setup.m_session.m_portName, "ttyUSB0");
    EXPECT_FALSE(setup.m_session.m_recoveryMode || setup.m_plan.m_redetect || setup.m_outcome.m_mainLoaded);
    EXPECT_TRUE(setup.m_session.m_detected.m_model.empty());
    EXPECT_EQ(setup.m_plan.m_target.m_modelIndex, -1);
    EXPECT_FALSE(setup.m_plan.m_selected[MODULE_DSP]);
    EXPECT_EQ(ModuleResult::None, setup.m_outcome.m_results[MODULE_DSP]);
}
} // namespace
