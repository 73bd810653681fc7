// The check after the loads: a module that went in runs when the unit reports the version of the
// image that was loaded, by the same order of versions as the firmware page's ticks, in recovery
// mode as in a normal run.
#include "FirmwareTestSupport.h"
#include "TempDir.h"

#include "firmware/FirmwareData.h"
#include "run/CommandLine.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

#include <gtest/gtest.h>

TEST(VersionCheck, ComparesAsTheTicksDoInEveryMode)
{
    struct Case
    {
        const char* what;
        bool recovery;
        const char* image;    // the loaded image's version
        const char* reported; // what the unit says after the load
        ModuleResult expected;
    };
    const Case cases[] = {
        {"the image's version", false, "v1.39", "v1.39", ModuleResult::ProgramOk},
        {"a beta 0 is its release", false, "v1.39", "v1.39 beta 0", ModuleResult::ProgramOk},
        {"letters differ", false, "v1.05b", "v1.05B", ModuleResult::NotRunning},
        {"the old version", false, "v1.39", "v1.38", ModuleResult::NotRunning},
        {"no version", false, "v1.39", "", ModuleResult::NotRunning},
        {"recovered and running it", true, "v1.39", "v1.39", ModuleResult::ProgramOk},
        {"recovered, still its old firmware", true, "v1.39", "v1.36", ModuleResult::NotRunning},
        {"recovered, no version", true, "v1.39", "", ModuleResult::NotRunning},
    };
    for (const Case& c : cases)
    {
        CUpgradeSetup setup;
        setup.m_session.m_recoveryMode = c.recovery;
        setup.m_plan.m_target.m_mainVersion = c.image;
        setup.m_outcome.m_results[MODULE_MAIN] = ModuleResult::ProgramOk;
        const wxString versions[MODULE_COUNT] = {c.reported};
        RecordVersionsAfterLoad(setup, versions);
        EXPECT_EQ(c.expected, setup.m_outcome.m_results[MODULE_MAIN]) << c.what;
        EXPECT_EQ(wxString(c.reported), setup.m_outcome.m_versionsAfter[MODULE_MAIN]) << c.what;
    }
}

TEST(VersionCheck, ARecoveryKnowsTheVersionOfTheImageItLoads)
{
    CUpgradeSetup setup;
    setup.m_session.m_recoveryMode = true;
    ASSERT_TRUE(setup.m_plan.m_target.SetModel("K330"));
    ASSERT_TRUE(setup.m_plan.m_target.ParseBuildString("K330_GX40B_DAB"));
    ASSERT_TRUE(setup.SelectImages());
    EXPECT_FALSE(setup.m_plan.m_target.m_mainVersion.empty());
    EXPECT_EQ(setup.m_plan.m_mcuData.GetVersion(), setup.m_plan.m_target.m_mainVersion);
}

// A main image file whose bytes are a carried image (its top 40 bytes aside) is that image and is
// to run its version; a file of other bytes has none to expect, and only a unit that reports no
// version fails.
TEST(VersionCheck, AFileThatIsACarriedImageMustRunItsVersion)
{
    const McuImageRecord* k330 = nullptr;
    for (const McuImageRecord& record : MCU_IMAGES)
        if (wxString(record.name) == "K330_GX40B_DAB")
            k330 = &record;
    ASSERT_NE(k330, nullptr);
    const wxString carriedVersion = k330->version;
    ASSERT_NE(carriedVersion, "v1.00");
    std::vector<uint8_t> stamped(k330->data, k330->data + k330->size);
    PutConfigWord(stamped, 0x01010100u);
    std::vector<uint8_t> topChanged(k330->data, k330->data + k330->size);
    topChanged[0x2FFDC] ^= 0x5A;
    struct Case
    {
        const char* what;
        std::vector<uint8_t> image;
        wxString reported;
        ModuleResult expected;
    };
    const Case cases[] = {
        {"the carried image, running it", std::vector<uint8_t>(k330->data, k330->data + k330->size), carriedVersion,
         ModuleResult::ProgramOk},
        {"the carried image, the old version still running", std::vector<uint8_t>(k330->data, k330->data + k330->size),
         "v1.00", ModuleResult::NotRunning},
        {"the carried image with the user's word, the old version", stamped, "v1.00", ModuleResult::NotRunning},
        {"the carried image, a byte of its top changed, the old version", topChanged, "v1.00",
         ModuleResult::NotRunning},
        {"the carried image, no version", stamped, "", ModuleResult::NotRunning},
        {"other bytes, any version", LoadableMainImage(3), "v1.00", ModuleResult::ProgramOk},
        {"other bytes, no version", LoadableMainImage(3), "", ModuleResult::NotRunning},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir dir;
        CUpgradeSetup setup;
        CCommandLineError error;
        ASSERT_TRUE(UseMainImageFile(setup, WriteMainImageRecords(dir, "main.s28", c.image), "", error))
            << error.message.english;
        setup.m_outcome.m_results[MODULE_MAIN] = ModuleResult::ProgramOk;
        const wxString versions[MODULE_COUNT] = {c.reported};
        RecordVersionsAfterLoad(setup, versions);
        EXPECT_EQ(c.expected, setup.m_outcome.m_results[MODULE_MAIN]);
        setup.m_outcome.m_over = true;
        const RunSummary summary = SummarizeRun(setup);
        EXPECT_EQ(c.expected == ModuleResult::ProgramOk, summary.succeeded);
    }
}
