/*
 * Checks that S-record files become flash images byte for byte, or are refused as a whole with a
 * reason and a line number. The input comes from srec_cat and objcopy, which must be installed, or
 * is built record by record; it is written to a temporary folder and loaded into a main or a video
 * set. A loaded main image is compared with one put together independently: erased bytes, the
 * vector table and the data on top. After a refusal the tests look at LoadProblem and at what the
 * set still holds. The last tests feed the hex decoder and the line splitter directly.
 */
#include "CarriedImages.h"
#include "FirmwareTestSupport.h"
#include "TempDir.h"

#include "firmware/FirmwareData.h"
#include "firmware/LineSplitter.h"
#include "firmware/UpgradeDataMCU.h"
#include "firmware/UpgradeDataVideo.h"

#include <wx/log.h>

#include <algorithm>
#include <cstring>

namespace
{

// The main memory is the 0x30000 bytes from here up to MAIN_END, which is itself the first address
// outside; byte 0 of an image is the byte at 0xD0000.
const uint32_t MAIN_START = 0xD0000;
const uint32_t MAIN_END = 0x100000;

// Exposes the shared readers to the tests.
class CReaders : public CUpgradeData
{
public:
    using CUpgradeData::DecodeHex;
    using CUpgradeData::ReadSRecords;
};

const uint8_t* MainImage(CUpgradeDataMCU& set)
{
    return static_cast<const uint8_t*>(set.GetImageData(0));
}

// Expected main image: erased, with the vector table a file must carry and the given bytes at the
// given address.
std::vector<uint8_t> ErasedWith(uint32_t address, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> image(MCU_IMAGE_SIZE, 0xFF);
    const std::vector<uint8_t> table = MainVectorTable();
    std::copy(table.begin(), table.end(), image.end() - static_cast<long>(table.size()));
    // The data goes in last and wins over the table where the two overlap. The address is not
    // checked: it must not lie below MAIN_START, and the data must end by MAIN_END. Data for
    // 0xE0000 lands at index 0x10000.
    std::copy(data.begin(), data.end(), image.begin() + (address - MAIN_START));
    return image;
}

// The size and the pointer are asserted first because memcmp reads MCU_IMAGE_SIZE bytes. A failed
// assertion leaves this helper only; the calling test goes on.
void ExpectMainImage(CUpgradeDataMCU& set, const std::vector<uint8_t>& expected)
{
    ASSERT_EQ(set.GetImageSize(0), MCU_IMAGE_SIZE);
    const uint8_t* image = MainImage(set);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::memcmp(image, expected.data(), MCU_IMAGE_SIZE), 0);
}

struct ToolCase
{
    const char* name;
    uint32_t offset; // from the start of the main memory
    // offset + length is 0x30000 in each case, so the data ends at the top of memory, where the
    // vector table goes.
    size_t length;
    // The arguments are passed as source, address, target. The objcopy commands name the address
    // before the source, so their formats number the arguments, a POSIX extension; such a format
    // must number all of them.
    const char* command; // %s: source, %s: target; address 0xD0000 + offset
};

// Files made by tools we did not write must read back byte for byte, whatever record length the
// format allows. The source ends with the vector table, which is the top of memory.
TEST(SRecords, FilesOfRealToolsReadBackExactly)
{
    // The record lengths run up to the format's limit: the byte count is one byte, and 251 data
    // bytes, 3 address bytes and the checksum make 255.
    const ToolCase cases[] = {
        {"srec_cat whole image", 0, MCU_IMAGE_SIZE,
         "srec_cat %s -binary -offset 0x%X -o %s -motorola -address-length=3 -execution-start-address=0xD0000"},
        {"srec_cat 16-byte records", 0x1234, 0x30000 - 0x1234,
         "srec_cat %s -binary -offset 0x%X -o %s -motorola -address-length=3 -obs=16 -execution-start-address=0"},
        {"srec_cat 59-byte records", 0x2FFC5 - 0x10000, 0x10000 + 59,
         "srec_cat %s -binary -offset 0x%X -o %s -motorola -address-length=3 -obs=59 -execution-start-address=0"},
        {"srec_cat lines of 142 characters", 0x100, 0x30000 - 0x100,
         "srec_cat %s -binary -offset 0x%X -o %s -motorola -address-length=3 -line-length=142 "
         "-execution-start-address=0"},
        {"srec_cat records of 255 bytes", 0x20001, 0x30000 - 0x20001,
         "srec_cat %s -binary -offset 0x%X -o %s -motorola -address-length=3 -obs=251 -execution-start-address=0"},
        {"objcopy default", 0x100, 0x30000 - 0x100, "objcopy -I binary -O srec --change-addresses 0x%2$X %1$s %3$s"},
        {"objcopy long records", 0x20000, 0x10000,
         "objcopy -I binary -O srec --srec-len=59 --change-addresses 0x%2$X %1$s %3$s"},
        {"objcopy 64-byte records", 0x8000, 0x28000,
         "objcopy -I binary -O srec --srec-len=64 --change-addresses 0x%2$X %1$s %3$s"},
    };
    TempDir dir;
    int seed = 1;
    for (const ToolCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data = PseudoRandomBytes(c.length, seed++);
        const std::vector<uint8_t> table = MainVectorTable();
        std::copy(table.begin(), table.end(), data.end() - static_cast<long>(table.size()));
        std::string source = dir.Write("source.bin", data);
        std::string target = dir.Path("image.srec");
        char command[512];
        std::snprintf(command, sizeof command, c.command, source.c_str(), MAIN_START + c.offset, target.c_str());
        ASSERT_TRUE(RunCommand(command)) << command;
        CUpgradeDataMCU set;
        ASSERT_TRUE(set.LoadFromFile(target, 0)) << set.LoadProblem().Describe(target).english;
        ExpectMainImage(set, ErasedWith(MAIN_START + c.offset, data));
    }
}

// srec_cat writes a count record of 24 bits (S6) past 65,535 records: it matches too.
TEST(SRecords, VideoBoardFileOfRealToolKeepsOnlyTheSentPart)
{
    TempDir dir;
    // From 64 KiB below the part that is sent to the flash's last byte.
    const uint32_t start = 0xF0000;
    // These are 0x710000 bytes, which in records of 32 data bytes makes 231,424 records, more than
    // the 16 bits of an S5 count can hold.
    std::vector<uint8_t> data = PseudoRandomBytes(0x800000 - start, 7);
    std::string source = dir.Write("source.bin", data);
    std::string target = dir.Path("h450.srec");
    ASSERT_TRUE(RunCommand("srec_cat " + source + " -binary -offset 0xF0000 -o " + target +
                           " -motorola -address-length=3 -execution-start-address=0"));
    CUpgradeDataGX40B set;
    ASSERT_TRUE(set.LoadFromFile(target, 0)) << set.LoadProblem().Describe(target).english;
    EXPECT_EQ(set.GetVersion(), "Unknown");
    ASSERT_EQ(set.GetImageSize(0), GX40B_IMAGE_SIZE);
    const uint8_t* image = static_cast<const uint8_t*>(set.GetImageData(0));
    // The image begins at 0x100000, so the first 0x10000 bytes of the source are left out of the
    // comparison.
    EXPECT_EQ(std::memcmp(image, data.data() + (0x100000 - start), GX40B_IMAGE_SIZE), 0);
}

// A file cut short lacks its end record, wherever it was cut: the carried image, made into records
// by objcopy, loads whole and is refused at every cut, and so is srec_cat's output without the
// execution start address, which writes no end record.
TEST(SRecords, AFileCutShortIsRefusedNamingItsLastLine)
{
    TempDir dir;
    const std::string raw = CarriedFiles().at("mcu K330_GX40B_DAB");
    const std::string whole = dir.Path("main.s19");
    ASSERT_TRUE(RunCommand("objcopy -I binary -O srec --change-addresses 0xD0000 '" + raw + "' " + whole));
    {
        CUpgradeDataMCU set;
        ASSERT_TRUE(set.LoadFromFile(whole, 0)) << set.LoadProblem().Describe(whole).english;
        EXPECT_EQ(std::memcmp(MainImage(set), MCU_IMAGES[6].data, MCU_IMAGE_SIZE), 0);
    }
    // The cuts fall between lines, so the records that are left are sound. With 3000 lines the
    // vector table is gone too, yet the missing end record is what gets reported, so the loader
    // has to look for that first.
    for (const int lines : {3000, 6144, 6145})
    {
        SCOPED_TRACE(lines);
        const std::string cut = dir.Path("cut.s19");
        ASSERT_TRUE(RunCommand("sh -c 'head -n " + std::to_string(lines) + " " + whole + " > " + cut + "'"));
        CUpgradeDataMCU set;
        EXPECT_FALSE(set.LoadFromFile(cut, 0));
        EXPECT_EQ(set.LoadProblem().line, 0u);
        EXPECT_EQ(set.LoadProblem().reason.english.ToStdString(),
                  "it has no end record (S8) after its last line, " + std::to_string(lines) +
                      ": the file is cut short, or it was written without one.");
        EXPECT_EQ(set.GetImageData(0), nullptr) << "nothing is left in force";
    }
    const std::string noEnd = dir.Path("no-end.s28");
    ASSERT_TRUE(RunCommand("srec_cat '" + raw + "' -binary -offset 0xD0000 -o " + noEnd + " -motorola -address-length=3"));
    CUpgradeDataMCU set;
    EXPECT_FALSE(set.LoadFromFile(noEnd, 0));
    EXPECT_TRUE(set.LoadProblem().reason.english.StartsWith("it has no end record (S8)"))
        << set.LoadProblem().reason.english;
}

struct RecordCase
{
    const char* name;
    std::vector<std::string> lines;
    size_t line;        // the line the problem is found on; 0 for the file as a whole
    const char* reason; // the start of the reason; nullptr: the file loads
};

std::string Join(const std::vector<std::string>& lines, const char* end = "\n")
{
    std::string text;
    for (const std::string& line : lines)
        text += line + end;
    return text;
}

std::string Lower(std::string text)
{
    // The S of the record type becomes s as well. tolower is undefined for negative values, hence
    // the cast to unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Any record with its checksum put right (for the hand-written ones).
std::string Checked(std::string line)
{
    // The sum takes in the byte count, the address and the data: it starts after the S and the
    // type digit and stops before the last two characters, which must be there as a placeholder.
    // For S308000E0000AABBCC00 the sum is 0x247, its low byte inverted is B8, and B8 replaces the
    // final 00.
    unsigned sum = 0;
    for (size_t i = 2; i + 3 < line.size(); i += 2)
        sum += std::stoul(line.substr(i, 2), nullptr, 16);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", ~sum & 0xFF);
    return line.replace(line.size() - 2, 2, hex);
}

const char* const ADDRESSES = "it is not an S-record file of the main firmware (addresses 0xD0000 to 0xFFFFF).";

TEST(SRecords, EveryRecordIsCheckedAndAFaultNamesItsLine)
{
    const std::vector<uint8_t> d16 = PseudoRandomBytes(16, 3);
    // 16 data bytes make a byte count of 0x14 and a line of 44 characters, and cases below build
    // on that: a trailing blank stands in column 45, and a cut to 21 characters leaves 19 of the
    // 42 digits due after S2.
    const std::string good = MakeS2(0xE0000, d16);
    const std::string table = MakeS2(MAIN_VECTOR_TABLE, MainVectorTable());
    const std::string header = "S00F000068656C6C6F202020202000003C";
    const std::string end = S2_END_RECORD;
    // Lines count from 1. The cases at the region's edges cross it by half a record: 16 bytes at
    // 0xFFFF8 reach 0x100007. An S5 count takes in data records only, so header, good and table
    // make 2. Once an S3 record occurs, the end must be an S7, even with S2 records around it. S3
    // data is refused inside the main memory but tolerated above it. The longest record has 2 + 2
    // + 255 * 2 = 514 characters; the overlong line has 516.
    const RecordCase cases[] = {
        {"header, data, table, end", {header, good, table, end}, 0, nullptr},
        {"lower-case records", {Lower(header), Lower(good), Lower(table), Lower(end)}, 0, nullptr},
        {"first and last bytes of the region", {MakeS2(MAIN_START, d16), table, end}, 0, nullptr},
        {"a count record that matches", {header, good, table, "S5030002FA", end}, 0, nullptr},
        {"8 bytes below the region", {good, MakeS2(MAIN_START - 8, d16), table, end}, 0, ADDRESSES},
        {"runs past 0FFFFFh", {good, MakeS2(MAIN_END - 8, d16), table, end}, 0, ADDRESSES},
        {"address 0", {good, MakeS2(0, d16), table, end}, 0, ADDRESSES},
        {"only header and end", {header, end}, 0, ADDRESSES},
        {"16-bit records only", {"S1130000FBE7BC63A9E8CBC53C16CBDE4FA6326048", "S9030000FC"}, 0, ADDRESSES},
        {"32-bit record inside the region", {good, Checked("S308000E0000AABBCC00"), table, "S70500000000FA"}, 0,
         ADDRESSES},
        {"32-bit record above the region", {good, Checked("S308FF000000AABBCC00"), table, "S70500000000FA"}, 0,
         nullptr},
        {"checksum one too high", {header, good, good, good, MakeS2(0xE0100, d16, 1), table, end}, 5,
         "the checksum is "},
        {"checksum one too low", {good, MakeS2(0xE0100, d16, -1), table, end}, 2, "the checksum is "},
        {"bad checksum in the header", {"S00F000068656C6C6F202020202000003D", good, table, end}, 1,
         "the checksum is 3D, the record's bytes call for 3C."},
        {"bad checksum in the end record", {good, table, "S804000000FC"}, 3, "the checksum is FC"},
        {"byte count one too high", {good, MakeS2(0xE0100, d16, 0, 1), table, end}, 2, "the record is cut short"},
        {"record cut in the middle", {good, good.substr(0, 21), table, end}, 2,
         "the record is cut short: its byte count calls for 42 hexadecimal digits, the line has 19."},
        {"one digit too many", {good, good + "0", table, end}, 2, "the record runs on past its byte count"},
        {"not hexadecimal", {good, "S2" + std::string(good.size() - 2, 'G'), table, end}, 2,
         "the character in column 3 (G) is not a hexadecimal digit."},
        {"trailing blank", {good + " ", table, end}, 1, "the character in column 45 ( ) is not"},
        {"control byte", {good.substr(0, 9) + "\x1B" + good.substr(10), table, end}, 1,
         "the character in column 10 (\\x1B) is not"},
        {"S4 is no type", {good, "S4030000FC", table, end}, 2, "S4 is not a record type."},
        {"record without address", {good, "S20300FC00", table, end}, 2,
         "an S2 record needs at least 4 bytes after its byte count, this one has 3."},
        {"count only", {good, "S201FE", table, end}, 2, "an S2 record needs at least 4"},
        {"empty S2", {good, "S2", table, end}, 2, "the record is cut short: it has no byte count."},
        {"a lone S", {good, "S", table, end}, 2, "the record is cut short after its S."},
        {"address but no data", {"S2040E0000ED", good, table, end}, 0, nullptr},
        {"59 data bytes, 128 digits", {MakeS2(0xE0000, PseudoRandomBytes(59, 4)), table, end}, 0, nullptr},
        {"60 data bytes, 130 digits", {MakeS2(0xE0000, PseudoRandomBytes(60, 4)), table, end}, 0, nullptr},
        {"251 data bytes, the longest record", {MakeS2(0xE0000, PseudoRandomBytes(251, 4)), table, end}, 0, nullptr},
        {"count record one short", {header, good, table, "S5030001FB", end}, 4,
         "the count record says 1 data records, the file has 2 before it."},
        {"count record with data", {good, table, Checked("S504000200F9"), end}, 3, "an S5 record takes 3 bytes"},
        {"end record of 16-bit data", {good, table, "S9030000FC"}, 3, "S2 records end with an S8 record, not with S9."},
        {"a second end record", {good, table, end, "S9030000FC"}, 4, "a record after the end record on line 3."},
        {"data after the end record", {good, end, table}, 3, "a record after the end record on line 2."},
        {"S3 data above with an S8 end", {good, Checked("S308FF000000AABBCC00"), table, end}, 4,
         "S3 records end with an S7 record, not with S8."},
        {"no end record", {header, good, table}, 0, "it has no end record (S8) after its last line, 3:"},
        {"a line longer than any record", {good, "S2FF" + std::string(512, '0'), table, end}, 2,
         "the line is longer than 514 characters"},
    };
    TempDir dir;
    for (const RecordCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CUpgradeDataMCU set;
        const bool loaded = set.LoadFromFile(dir.Write("case.srec", Join(c.lines)), 0);
        EXPECT_EQ(loaded, c.reason == nullptr) << set.LoadProblem().reason.english;
        if (c.reason == nullptr)
            continue;
        EXPECT_EQ(set.LoadProblem().line, c.line);
        EXPECT_TRUE(set.LoadProblem().reason.english.StartsWith(c.reason)) << set.LoadProblem().reason.english;
    }
}

// A file whose records are sound but leave the unit unable to start, or unable to be brought back
// by this loader, is refused: the reset vector erased, the ID code erased or another.
TEST(SRecords, TheVectorTableMustBeThere)
{
    const std::vector<uint8_t> code = PseudoRandomBytes(4096, 21);
    const std::vector<uint8_t> table = MainVectorTable();
    std::vector<uint8_t> erasedVector = table;
    // This erases 0xFFFFC to 0xFFFFE, the three bytes of the vector, and leaves 0xFFFFF as it is.
    std::fill(erasedVector.end() - 4, erasedVector.end() - 1, 0xFF);
    std::vector<uint8_t> otherId = table;
    otherId[0xFFFEB - MAIN_VECTOR_TABLE] ^= 0x01;
    std::vector<uint8_t> erasedId = table;
    erasedId[0xFFFDF - MAIN_VECTOR_TABLE] = 0xFF;
    std::vector<uint8_t> lastVectorByteErased = table;
    // One erased byte does not make an erased vector: the file is refused when all three are 0xFF,
    // as in erasedVector.
    lastVectorByteErased[0xFFFFE - MAIN_VECTOR_TABLE] = 0xFF;
    // Where code and table are joined, the code part is built without an end record, since the
    // table's part brings its own; with two, the load would fail on a record after the end record.
    struct
    {
        const char* name;
        std::string text;
        const char* reason; // nullptr: loads
    } cases[] = {
        {"code only, cut before the table", MakeS2Lines(MAIN_START, code), "it leaves the reset vector"},
        {"reset vector erased", MakeS2Lines(MAIN_START, code, 32, false) + MakeS2Lines(MAIN_VECTOR_TABLE, erasedVector),
         "it leaves the reset vector (0xFFFFC to 0xFFFFE) erased"},
        {"one byte of the vector set", MakeS2Lines(MAIN_START, code, 32, false) +
                                           MakeS2Lines(MAIN_VECTOR_TABLE, lastVectorByteErased),
         nullptr},
        {"another ID code", MakeS2Lines(MAIN_START, code, 32, false) + MakeS2Lines(MAIN_VECTOR_TABLE, otherId),
         "its ID code (0xFFFDF to 0xFFFFB) is not the one this loader sends"},
        {"an ID byte erased", MakeS2Lines(MAIN_START, code, 32, false) + MakeS2Lines(MAIN_VECTOR_TABLE, erasedId),
         "its ID code"},
        {"the whole table", MakeS2Lines(MAIN_START, code, 32, false) + MakeS2Lines(MAIN_VECTOR_TABLE, table), nullptr},
    };
    TempDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CUpgradeDataMCU set;
        EXPECT_EQ(set.LoadFromFile(dir.Write("table.s28", c.text), 0), c.reason == nullptr);
        if (c.reason != nullptr)
            EXPECT_TRUE(set.LoadProblem().reason.english.StartsWith(c.reason)) << set.LoadProblem().reason.english;
    }
}

TEST(SRecords, UncoveredBytesStayErasedAndLineEndsOfAnyKindWork)
{
    const std::vector<uint8_t> a = PseudoRandomBytes(32, 5);
    const std::vector<uint8_t> b = PseudoRandomBytes(20, 6);
    std::vector<uint8_t> expected = ErasedWith(0xD1000, a);
    std::copy(b.begin(), b.end(), expected.begin() + (0xFFFEC - MAIN_START));
    const std::vector<uint8_t> table = MainVectorTable();
    // b runs from 0xFFFEC to 0xFFFFF, all of it inside the vector table. The table's record comes
    // later in the file and wins, so the table is copied over b here too and no byte of b remains.
    std::copy(table.begin(), table.end(), expected.end() - static_cast<long>(table.size()));
    const std::vector<std::string> lines = {"S0030000FC", MakeS2(0xD1000, a), MakeS2(0xFFFEC, b),
                                            MakeS2(MAIN_VECTOR_TABLE, MainVectorTable()), S2_END_RECORD};
    TempDir dir;
    for (const char* end : {"\n", "\r\n", "\r"})
    {
        CUpgradeDataMCU set;
        ASSERT_TRUE(set.LoadFromFile(dir.Write("ends.srec", Join(lines, end)), 0));
        ExpectMainImage(set, expected);
    }
    // Last line without a line end; a UTF-8 byte order mark before the first record.
    CUpgradeDataMCU set;
    // Leaving out lines[0] puts an S2 record right behind the byte order mark: if the mark were
    // not taken off, the data of that record could not reach the image.
    ASSERT_TRUE(set.LoadFromFile(
        dir.Write("bom.srec", "\xEF\xBB\xBF" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n" + lines[4]), 0));
    ExpectMainImage(set, expected);
}

TEST(SRecords, RecordWithLeadingBlanksIsSkipped)
{
    const std::vector<uint8_t> a = PseudoRandomBytes(16, 8);
    const std::vector<uint8_t> b = PseudoRandomBytes(16, 9);
    TempDir dir;
    CUpgradeDataMCU set;
    // The indented record is sound and would fill 0xD0010 to 0xD001F; these bytes must stay 0xFF.
    // A blank after a record is an error instead, as the trailing blank case above shows.
    ASSERT_TRUE(set.LoadFromFile(
        dir.Write("blanks.srec", MakeS2(0xD0000, a) + "\n  " + MakeS2(0xD0010, b) + "\n" + MainFileEnd()), 0));
    ExpectMainImage(set, ErasedWith(0xD0000, a));
}

TEST(SRecords, VideoBoardRecordsBelowTheSentPartAreNotHandedOut)
{
    const std::vector<uint8_t> d16 = PseudoRandomBytes(16, 10);
    TempDir dir;
    {
        CUpgradeDataGX40B set;
        // The first record covers 0x0FFFF8 to 0x100007, so 8 of its bytes fall into the sent part;
        // the second fills the last 16 bytes up to 0x7FFFFF.
        ASSERT_TRUE(
            set.LoadFromFile(dir.Write("a.srec", Join({MakeS2(0x0FFFF8, d16), MakeS2(0x7FFFF0, d16), S2_END_RECORD})), 0));
        const uint8_t* image = static_cast<const uint8_t*>(set.GetImageData(0));
        // The record across 0x100000 leaves its upper half at the start of the image.
        EXPECT_EQ(std::memcmp(image, d16.data() + 8, 8), 0);
        EXPECT_EQ(image[8], 0xFF);
        EXPECT_EQ(std::memcmp(image + GX40B_IMAGE_SIZE - 16, d16.data(), 16), 0);
    }
    {
        // Runs past 0x7FFFFF.
        CUpgradeDataGX40B set;
        // The second record would end at 0x800007, and the sound record before it must not take
        // effect either.
        EXPECT_FALSE(set.LoadFromFile(
            dir.Write("b.srec", Join({MakeS2(0x200000, d16), MakeS2(0x7FFFF8, d16), S2_END_RECORD})), 0));
        EXPECT_EQ(set.GetVersion(), "v1.06");
        // Comparing the addresses shows that the carried array itself is handed out, not a buffer
        // that the failed load has written to.
        EXPECT_EQ(set.GetImageData(0), static_cast<const void*>(GX40B_IMAGE));
    }
    {
        // Records only in the first MiB: nothing to send but erased flash.
        CUpgradeDataGX40B set;
        EXPECT_FALSE(set.LoadFromFile(
            dir.Write("c.srec", Join({MakeS2(0x000000, d16), MakeS2(0x0FFFF0, d16), S2_END_RECORD})), 0));
        EXPECT_EQ(set.GetVersion(), "v1.06");
        EXPECT_EQ(set.LoadProblem().reason.english.ToStdString(),
                  "it is not an S-record file of the H450 flash (addresses 0 to 0x7FFFFF).");
    }
    {
        // Cut short: the end record missing, or a record cut in the middle.
        const std::string whole = Join({MakeS2(0x100000, d16), MakeS2(0x100010, d16), S2_END_RECORD});
        CUpgradeDataGX40B set;
        EXPECT_FALSE(set.LoadFromFile(dir.Write("d.srec", whole.substr(0, whole.size() - 13)), 0));
        EXPECT_TRUE(set.LoadProblem().reason.english.StartsWith("it has no end record (S8) after its last line, 2:"))
            << set.LoadProblem().reason.english;
        EXPECT_FALSE(set.LoadFromFile(dir.Write("e.srec", whole.substr(0, whole.size() - 30)), 0));
        EXPECT_EQ(set.LoadProblem().line, 2u);
        EXPECT_EQ(set.GetVersion(), "v1.06");
    }
}

TEST(SRecords, UnreadableOrHostileFilesFailWithoutEffect)
{
    // wxWidgets logs files it cannot open; this keeps such messages quiet until the test ends.
    wxLogNull quiet;
    TempDir dir;
    std::string good = MakeS2(0xE0000, PseudoRandomBytes(16, 11));
    std::string binary;
    for (const uint8_t b : PseudoRandomBytes(100000, 12))
        binary.push_back(static_cast<char>(b));
    // The files are written while the array is filled, before the first load. The NUL goes in as a
    // string of length 1, since a plain literal would end at it and add nothing; it replaces a
    // character, so the line keeps its length and only that digit is wrong.
    const std::pair<const char*, std::string> files[] = {
        {"missing", dir.Path("missing.srec")},
        {"folder", dir.Path("")},
        {"empty", dir.Write("empty.srec", "")},
        {"binary", dir.Write("binary.srec", binary)},
        {"NUL inside a record", dir.Write("nul.srec", good.substr(0, 10) + std::string(1, '\0') + good.substr(11))},
        {"record cut short", dir.Write("cut.srec", good + "\n" + good.substr(0, 20))},
        {"line of 2 MiB", dir.Write("long.srec", good + "\nS0" + std::string(2 << 20, '0') + "\n" + MainFileEnd())},
        {"UTF-16", dir.Write("utf16.srec", std::string("\xFF\xFE", 2) + [&] {
             std::string wide;
             for (char c : good)
                 wide += std::string(1, c) + '\0';
             return wide;
         }())},
    };
    CUpgradeDataMCU set;
    // The set needs an image in force, or a failed load that cleared it would go unnoticed.
    ASSERT_TRUE(set.SelectImage("K330_GX40B_XM"));
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.first);
        EXPECT_FALSE(set.LoadFromFile(file.second, 0));
        EXPECT_EQ(set.GetVersion(), "v1.39");
        EXPECT_EQ(set.GetImageData(0), static_cast<const void*>(MCU_IMAGES[7].data));
    }
    EXPECT_FALSE(set.LoadFromFile(dir.Write("slot.srec", good), 1));
}

// A file that fails half-way must not leave its first records in force.
TEST(SRecords, FailedLoadKeepsTheImageLoadedBefore)
{
    TempDir dir;
    const std::vector<uint8_t> first = PseudoRandomBytes(16, 13);
    const std::vector<uint8_t> second = PseudoRandomBytes(16, 14);
    CUpgradeDataMCU set;
    ASSERT_TRUE(set.LoadFromFile(dir.Write("first.srec", MakeS2(0xE0000, first) + "\n" + MainFileEnd()), 0));
    // The last argument puts the checksum of the second record one too high, so the fault comes
    // after a good record has been read. The loader has to hold its new image back until the whole
    // file has passed.
    EXPECT_FALSE(set.LoadFromFile(dir.Write("second.srec", MakeS2(0xE0000, second) + "\n" +
                                                             MakeS2(0xE0010, second, 1) + "\n" + MainFileEnd()),
                                  0));
    // Both files write to 0xE0000, so a byte of the refused one would show here.
    ExpectMainImage(set, ErasedWith(0xE0000, first));

    CUpgradeDataGX40B video;
    ASSERT_TRUE(video.LoadFromFile(dir.Write("v1.srec", MakeS2(0x100000, first) + "\n" + S2_END_RECORD), 0));
    EXPECT_FALSE(video.LoadFromFile(dir.Write("v2.srec", MakeS2(0x100000, second) + "\nS2XY"), 0));
    EXPECT_EQ(std::memcmp(video.GetImageData(0), first.data(), 16), 0);
}

// The result is the number of bytes decoded, and 0 stands for a refusal. Empty text gives 0 too,
// so a caller that has to tell the two apart must look at the text.
TEST(SRecords, DecodeHexTakesUpperCasePairsWithinCapacity)
{
    uint8_t buffer[4] = {};
    EXPECT_EQ(CReaders::DecodeHex("0A1BFF", buffer, 4), 3u);
    EXPECT_EQ(buffer[0], 0x0A);
    EXPECT_EQ(buffer[1], 0x1B);
    EXPECT_EQ(buffer[2], 0xFF);
    EXPECT_EQ(CReaders::DecodeHex("0A1B2C3D", buffer, 4), 4u);
    // Five bytes do not fit into four: the text is refused as a whole and not cut to the capacity.
    EXPECT_EQ(CReaders::DecodeHex("0A1B2C3D4E", buffer, 4), 0u);
    EXPECT_EQ(CReaders::DecodeHex("0A1", buffer, 4), 0u);
    // Lower case is refused here although a file with lower-case records loads, so the file reader
    // has to deal with the case of the digits itself.
    EXPECT_EQ(CReaders::DecodeHex("0a", buffer, 4), 0u);
    EXPECT_EQ(CReaders::DecodeHex("0G", buffer, 4), 0u);
    EXPECT_EQ(CReaders::DecodeHex("", buffer, 4), 0u);
}

} // namespace

namespace
{

// Files are read in chunks: a line end split between two chunks must not change the lines.
TEST(TextLines, ChunkBoundariesDoNotChangeTheLines)
{
    // CR LF is one line end, and so is a CR or LF on its own: CR CR after bb gives one empty line.
    // The byte order mark does not become part of the first line.
    const std::string text = "\xEF\xBB\xBF" "a\r\nbb\r\rc\n\nd\r\n\r\ne";
    const std::vector<std::string> expected = {"a", "bb", "", "c", "", "d", "", "e"};
    // A chunk of 1 splits each CR LF and the byte order mark; the largest hands over the whole
    // text at once.
    for (size_t chunk = 1; chunk <= text.size(); ++chunk)
    {
        SCOPED_TRACE(chunk);
        std::vector<std::string> lines;
        auto collect = [&lines](const std::string& line) {
            lines.push_back(line);
            return true;
        };
        // The limit of 16 holds for a line and not for the text, which has 19 bytes.
        CLineSplitter splitter(16);
        for (size_t at = 0; at < text.size(); at += chunk)
            ASSERT_TRUE(splitter.Feed(text.data() + at, std::min(chunk, text.size() - at), collect));
        // The last line has no line end, so nothing but Finish can tell that it is complete.
        ASSERT_TRUE(splitter.Finish(collect));
        EXPECT_EQ(lines, expected);
    }
    // The limit does not count the line end: abc fits, abcd is refused. One splitter serves for
    // both, as the count starts again after a line end.
    CLineSplitter limited(3);
    EXPECT_TRUE(limited.Feed("abc\n", 4, [](const std::string&) { return true; }));
    EXPECT_FALSE(limited.Feed("abcd\n", 5, [](const std::string&) { return true; }));
}

} // namespace
