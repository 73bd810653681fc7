#include "FirmwareTestSupport.h"
#include "TempDir.h"

#include "firmware/DspTextReader.h"
#include "firmware/FirmwareData.h"
#include "firmware/UpgradeDataDSP.h"

#include <wx/log.h>

namespace
{

// GetImageSize counts 32-bit words, not bytes, so it can be added to the word pointer directly. A
// missing image gives an empty vector, which lets refused files be compared like any others.
std::vector<uint32_t> Words(CUpgradeDataDSP& set, unsigned index)
{
    const uint32_t* words = static_cast<const uint32_t*>(set.GetImageData(index));
    return words ? std::vector<uint32_t>(words, words + set.GetImageSize(index)) : std::vector<uint32_t>();
}

void ExpectWeights(const CUpgradeDataDSP& set, double a, double b, double c)
{
    const double* weights = set.GetProgressWeights();
    // The null check ends only this helper, and the calling test runs on; it is there so that the
    // lines below do not read through a null pointer.
    ASSERT_NE(weights, nullptr);
    EXPECT_DOUBLE_EQ(weights[0], a);
    EXPECT_DOUBLE_EQ(weights[1], b);
    EXPECT_DOUBLE_EQ(weights[2], c);
}

// For a text that is refused, words stays empty and must match a set without an image.
struct TextCase
{
    const char* name;
    const char* text;
    bool loads;
    std::vector<uint32_t> words;
};

TEST(DspFiles, TextFormatGivesTheWords)
{
    // The first line is dropped whatever it holds. After that, the text before the comma must be
    // one whole number, with its base given by the prefix: 0x10 is 16, 20 is decimal and 030 is
    // 24. Blanks may surround the line but not stand before the comma, which is why "4 ," spoils
    // its file. The limit is 32 bits: 4294967295 loads and 4294967296 does not.
    const TextCase cases[] = {
        {"header and three words", "address,data\n0x10,\n20,\n030,\n", true, {0x10, 20, 030}},
        {"without its header the first word is lost", "0x10,\n20,\n030,\n", true, {20, 030}},
        {"comment after the comma", "hdr,\n0x1F, // first word\n0XABCDEF01,x,y\n", true, {0x1F, 0xABCDEF01}},
        {"slashes begin a comment even with a number", "hdr,\n// 0x55,\n  //7,\n9,\n", true, {9}},
        {"lines without a comma carry nothing", "hdr,\n0x55\ngarbage here\n\n9,\n", true, {9}},
        {"white space around the line", "  hdr , \n \t 0x10,\t \r\n  4 ,\n", false, {}},
        {"white space at both ends only", "hdr,\n \t 0x10,\t \r\n", true, {0x10}},
        {"CR line ends", "hdr,\r1,\r2,\r", true, {1, 2}},
        {"no line end at the end", "hdr,\n1,\n2,", true, {1, 2}},
        {"largest and smallest values", "hdr,\n4294967295,\n0xFFFFFFFF,\n037777777777,\n0,\n00,\n", true,
         {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0}},
        {"blank before the comma", "hdr,\n0x10 ,\n", false, {}},
        {"too large", "hdr,\n4294967296,\n", false, {}},
        {"too large in hexadecimal", "hdr,\n0x100000000,\n", false, {}},
        {"not octal", "hdr,\n08,\n", false, {}},
        {"prefix without digits", "hdr,\n0x,\n", false, {}},
        {"empty number", "hdr,\n,\n", false, {}},
        {"negative", "hdr,\n-1,\n", false, {}},
        {"plus sign", "hdr,\n+1,\n", false, {}},
        {"letters after the number", "hdr,\n12abc,\n", false, {}},
        {"header only", "address,data\n", false, {}},
        {"empty file", "", false, {}},
    };
    TempDir dir;
    for (const TextCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so words from an earlier text cannot hide a failed load.
        CUpgradeDataDSP set;
        EXPECT_EQ(set.LoadFromFile(dir.Write("dsp.txt", c.text), 0), c.loads);
        EXPECT_EQ(Words(set, 0), c.words);
    }
}

TEST(DspFiles, SlotCombinationsDecideCountMaskAndWeights)
{
    TempDir dir;
    std::string master = dir.Write("master.txt", "hdr,\n1,\n2,\n3,\n");
    std::string slave = dir.Write("slave.txt", "hdr,\n7,\n8,\n");
    {
        CUpgradeDataDSP set;
        ASSERT_TRUE(set.LoadFromFile(master, 0));
        EXPECT_EQ(set.GetImageCount(), 1u);
        EXPECT_EQ(set.GetImageMask(), 1);
        EXPECT_EQ(Words(set, 0), (std::vector<uint32_t>{1, 2, 3}));
        // The three weights add up to 1. With a single image the third is 0, and with two the work
        // is spread as 0.5, 0.4 and 0.1.
        ExpectWeights(set, 0.9, 0.1, 0.0);
    }
    {
        CUpgradeDataDSP set;
        ASSERT_TRUE(set.LoadFromFile(master, 0));
        ASSERT_TRUE(set.LoadFromFile(slave, 1));
        EXPECT_EQ(set.GetImageCount(), 2u);
        EXPECT_EQ(set.GetImageMask(), 3);
        EXPECT_EQ(Words(set, 1), (std::vector<uint32_t>{7, 8}));
        // Two images make 1 the last index; beyond it the size is 0 and the pointer null.
        EXPECT_EQ(set.GetImageSize(2), 0u);
        EXPECT_EQ(set.GetImageData(2), nullptr);
        ExpectWeights(set, 0.5, 0.4, 0.1);
        // Files do not change what the chosen board reports.
        ASSERT_TRUE(set.SelectBoard(2));
        // Version and program time now follow board 2, while the count and the words still come
        // from the two files.
        EXPECT_EQ(set.GetVersion(), "v1.05b");
        EXPECT_EQ(set.GetProgramTime(), 4000u);
        EXPECT_EQ(set.GetImageCount(), 2u);
        EXPECT_EQ(Words(set, 0), (std::vector<uint32_t>{1, 2, 3}));
    }
    // NULL in any case counts as a successful load that puts nothing into the slot, so the result
    // alone does not tell whether there is an image.
    for (const char* none : {"NULL", "null", "Null"})
    {
        SCOPED_TRACE(none);
        CUpgradeDataDSP set;
        ASSERT_TRUE(set.LoadFromFile(none, 0));
        EXPECT_EQ(set.GetImageCount(), 0u);
        ASSERT_TRUE(set.LoadFromFile(slave, 1));
        EXPECT_EQ(set.GetImageCount(), 1u);
        // The mask has one bit per slot, so 2 means slave only. A caller needs it to tell this
        // image from a master, as index 0 returns the slave's words here.
        EXPECT_EQ(set.GetImageMask(), 2);
        // The slave's image is served for every index.
        EXPECT_EQ(Words(set, 0), (std::vector<uint32_t>{7, 8}));
        EXPECT_EQ(set.GetImageSize(1), 2u);
        ExpectWeights(set, 0.9, 0.1, 0.0);
    }
    CUpgradeDataDSP set;
    // Only slots 0 and 1 exist, and a good file does not change that.
    EXPECT_FALSE(set.LoadFromFile(master, 2));
}

// A file that fails half-way must leave the slot as it was, array and count together.
TEST(DspFiles, FailedLoadKeepsTheSlot)
{
    wxLogNull quiet;
    TempDir dir;
    CUpgradeDataDSP set;
    ASSERT_TRUE(set.LoadFromFile(dir.Write("good.txt", "hdr,\n1,\n2,\n3,\n4,\n5,\n"), 0));
    // The 9 is read before x fails. If words went straight into the slot, the five good ones would
    // already be damaged by then.
    EXPECT_FALSE(set.LoadFromFile(dir.Write("bad.txt", "hdr,\n9,\nx,\n"), 0));
    EXPECT_FALSE(set.LoadFromFile(dir.Path("missing.txt"), 0));
    EXPECT_FALSE(set.LoadFromFile(dir.Path(""), 0));
    EXPECT_EQ(Words(set, 0), (std::vector<uint32_t>{1, 2, 3, 4, 5}));

    // The same broken file on an empty set must not leave the 9 behind as an image of one word.
    CUpgradeDataDSP fresh;
    EXPECT_FALSE(fresh.LoadFromFile(dir.Path("bad.txt"), 0));
    EXPECT_EQ(fresh.GetImageCount(), 0u);
}

TEST(DspFiles, HostileInputIsRefused)
{
    TempDir dir;
    std::string binary;
    for (const uint8_t b : PseudoRandomBytes(100000, 21))
        binary.push_back(static_cast<char>(b));
    CUpgradeDataDSP set;
    EXPECT_FALSE(set.LoadFromFile(dir.Write("binary.bin", binary), 0));
    EXPECT_FALSE(set.LoadFromFile(dir.Write("long.txt", "hdr,\n1, " + std::string(2 << 20, 'x') + "\n"), 0));
    EXPECT_EQ(set.GetImageCount(), 0u);

    // A line that is not a word names its line; more words than any board keeps for a DSP are
    // refused at the first word too many.
    EXPECT_FALSE(set.LoadFromFile(dir.Write("seven.txt", "hdr,\n1,\n\nseven, // a word\n"), 0));
    EXPECT_EQ(set.LoadProblem().line, 4u);
    EXPECT_EQ(set.LoadProblem().reason.english.ToStdString(), "the text before the comma is not a number of 32 bits.");
    std::string most = "hdr,\n";
    for (uint32_t i = 0; i < DSP_LARGEST_CAPACITY; ++i)
        most += "1,\n";
    ASSERT_TRUE(set.LoadFromFile(dir.Write("most.txt", most), 0));
    EXPECT_EQ(set.GetImageSize(0), DSP_LARGEST_CAPACITY);
    CUpgradeDataDSP fresh;
    EXPECT_FALSE(fresh.LoadFromFile(dir.Write("more.txt", most + "1,\n"), 0));
    EXPECT_EQ(fresh.LoadProblem().line, DSP_LARGEST_CAPACITY + 2u);
    EXPECT_TRUE(fresh.LoadProblem().reason.english.StartsWith("the image has more than 262144 words"))
        << fresh.LoadProblem().reason.english;
    EXPECT_EQ(fresh.GetImageCount(), 0u);
}

// What each board keeps for its DSPs: a file's image must fit the board the unit has.
TEST(DspImages, FileImagesMustFitTheChosenBoard)
{
    TempDir dir;
    const std::string master = WriteDspFile(dir, "master.txt", std::vector<uint32_t>(0x30000, 7));
    const std::string smallSlave = WriteDspFile(dir, "slave.txt", std::vector<uint32_t>(1000, 8));
    const std::string largeSlave = WriteDspFile(dir, "large.txt", std::vector<uint32_t>(0x20001, 8));
    struct
    {
        const char* name;
        std::string master, slave;
        int board;
        const char* misfit; // the start of the reason; "" when the images fit
    } cases[] = {
        {"master on a board of one DSP", master, "", 0, ""},
        {"master and slave on an SB70", master, smallSlave, 2, ""},
        {"slave only on an SB70q", "NULL", smallSlave, 3, ""},
        {"a slave image for an SB60", master, smallSlave, 0, "the SB60 board has no slave DSP"},
        {"a slave image for an SB60q", "NULL", smallSlave, 1, "the SB60q board has no slave DSP"},
        {"a slave image too large for an SB70",
         master, largeSlave, 2, "the slave image of 131073 words does not fit the SB70 board's slave DSP (131072 words)"},
        {"no board known yet", master, largeSlave, -1, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CUpgradeDataDSP set;
        ASSERT_TRUE(set.LoadFromFile(c.master, 0));
        if (!c.slave.empty())
            ASSERT_TRUE(set.LoadFromFile(c.slave, 1));
        ASSERT_TRUE(set.SelectBoard(c.board));
        EXPECT_TRUE(set.BoardMisfit().StartsWith(c.misfit)) << set.BoardMisfit();
        EXPECT_EQ(set.BoardMisfit().empty(), *c.misfit == '\0') << set.BoardMisfit();
    }
    // The carried images are the board's own.
    CUpgradeDataDSP carried;
    for (int board = 0; board < DSP_IMAGE_COUNT; ++board)
    {
        ASSERT_TRUE(carried.SelectBoard(board));
        EXPECT_EQ(carried.BoardMisfit().ToStdString(), "");
        EXPECT_LE(DSP_IMAGES[board].masterWords, DSP_IMAGES[board].masterCapacity);
        EXPECT_LE(DSP_IMAGES[board].slaveWords, DSP_IMAGES[board].slaveCapacity);
    }
}

TEST(DspImages, BoardChoiceDecidesTheCarriedImages)
{
    CUpgradeDataDSP set;
    EXPECT_EQ(set.GetImageCount(), 0u);
    EXPECT_EQ(set.GetImageMask(), 0);
    // With no board and no file there are no weights to give, so code that shows progress has to
    // expect null.
    EXPECT_EQ(set.GetProgressWeights(), nullptr);
    EXPECT_EQ(set.GetProgramTime(), 30000u);
    EXPECT_EQ(set.GetVersion(), "");

    // Boards run from 0 to 3, so 4 is the first number past the end.
    EXPECT_FALSE(set.SelectBoard(4));
    EXPECT_EQ(set.GetImageCount(), 0u);

    ASSERT_TRUE(set.SelectBoard(3));
    EXPECT_EQ(set.GetImageCount(), 2u);
    EXPECT_EQ(set.GetImageSize(0), 193561u);
    EXPECT_EQ(set.GetImageSize(1), 98107u);
    EXPECT_EQ(set.GetImageMask(), 3);
    // Comparing addresses shows that the built-in images are handed out from the table itself,
    // without a copy.
    EXPECT_EQ(set.GetImageData(0), static_cast<const void*>(DSP_IMAGES[3].master));
    EXPECT_EQ(set.GetImageData(1), static_cast<const void*>(DSP_IMAGES[3].slave));
    EXPECT_EQ(set.GetVersion(), "v1.05d");
    ExpectWeights(set, 0.604, 0.355, 0.041);

    // A refused choice is not the same as clearing: board 3 stays selected.
    EXPECT_FALSE(set.SelectBoard(4));
    EXPECT_EQ(set.GetVersion(), "v1.05d");

    ASSERT_TRUE(set.SelectBoard(0));
    EXPECT_EQ(set.GetImageCount(), 1u);
    EXPECT_EQ(set.GetImageSize(0), 242209u);
    EXPECT_EQ(set.GetImageMask(), 1);
    // Board 0 has no slave image, so index 1 gives null although board 3, chosen just before, had
    // one.
    EXPECT_EQ(set.GetImageData(1), nullptr);
    EXPECT_EQ(set.GetProgramTime(), 11000u);
    ExpectWeights(set, 0.873, 0.127, 0.0);

    // Unlike 4, the value -1 is accepted. It means no board and brings back the state of a new
    // set, including the 30000 program time.
    ASSERT_TRUE(set.SelectBoard(-1));
    EXPECT_EQ(set.GetImageCount(), 0u);
    EXPECT_EQ(set.GetProgressWeights(), nullptr);
    EXPECT_EQ(set.GetProgramTime(), 30000u);
    EXPECT_EQ(set.GetVersion(), "");
}

TEST(DspImages, VersionTableHasTheFourBoardsInOrder)
{
    // The whole text is compared, so the order of the rows counts too: the third and fourth match
    // boards 2 and 3 above, v1.05b and v1.05d.
    EXPECT_EQ(CUpgradeDataDSP::GetVersionTable(),
              "<table border=\"1\"><tr><td colspan=\"2\"><b>DSP Versions</b></td></tr>"
              "<tr><td><b>DSP</b></td><td><b>Version</b></td></tr>"
              "<tr><td>SB60</td><td>v1.02c</td></tr><tr><td>SB60q</td><td>v1.02e</td></tr>"
              "<tr><td>SB70</td><td>v1.05b</td></tr><tr><td>SB70q</td><td>v1.05d</td></tr></table>");
}

} // namespace
