/*
 * Checks how S-record files become firmware images in memory. Files come either from srec_cat and
 * objcopy, which must be installed for those tests, or from MakeS2 with chosen errors; they are
 * written to a TempDir, loaded with LoadFromFile, and the resulting image is compared with the
 * expected bytes. Bytes no record covers must read 0xFF, and a failed load must leave the image
 * that was in force before. The tests at the end call the hex decoder and the line splitter
 * directly, without a file.
 */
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

// The main image covers 0xD0000 up to but not including 0x100000, that is 0x30000 bytes.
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

// Expected main image: erased, with the given bytes at the given address.
std::vector<uint8_t> ErasedWith(uint32_t address, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> image(MCU_IMAGE_SIZE, 0xFF);
    // Index 0 is address 0xD0000, so data for 0xD1000 lands at index 0x1000. The copy has no
    // bounds check: address and length must stay inside the region.
    std::copy(data.begin(), data.end(), image.begin() + (address - MAIN_START));
    return image;
}

void ExpectMainImage(CUpgradeDataMCU& set, const std::vector<uint8_t>& expected)
{
    // A failed ASSERT leaves just this helper, not the test that called it. The size and null
    // checks come first because memcmp relies on both.
    ASSERT_EQ(set.GetImageSize(0), MCU_IMAGE_SIZE);
    const uint8_t* image = MainImage(set);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::memcmp(image, expected.data(), MCU_IMAGE_SIZE), 0);
}

struct ToolCase
{
    const char* name;
    uint32_t offset; // from the start of the main memory
    size_t length;
    // The arguments are passed as source, address, target. The objcopy commands need the address
    // first and so pick them by position (%2$X %1$s %3$s), a POSIX extension of printf.
    const char* command; // %s: source, %s: target; address 0xD0000 + offset
};

// Files made by tools we did not write must read back byte for byte.
TEST(SRecords, FilesOfRealToolsReadBackExactly)
{
    // All commands have to yield S2 records with 24-bit addresses: srec_cat is told so by
    // -address-length=3, objcopy chooses them itself because the addresses need more than 16 bits.
    // The longest-records case ends on the region's last byte, 0x2FFC5 + 59 = 0x30000. The length
    // 70001 is odd, so records of an even size leave a shorter one at the end.
    const ToolCase cases[] = {
        {"srec_cat whole image", 0, MCU_IMAGE_SIZE,
         "srec_cat %s -binary -offset 0x%X -o %s -motorola -address-length=3"},
        {"srec_cat 16-byte records", 0x1234, 5000,
         "srec_cat %s -binary -offset 0x%X -o %s -motorola -address-length=3 -obs=16"},
        {"srec_cat longest records", 0x2FFC5, 59,
         "srec_cat %s -binary -offset 0x%X -o %s -motorola -address-length=3 -obs=59"},
        {"objcopy default", 0x100, 70001, "objcopy -I binary -O srec --change-addresses 0x%2$X %1$s %3$s"},
        {"objcopy long records", 0x20000, 0x10000,
         "objcopy -I binary -O srec --srec-len=59 --change-addresses 0x%2$X %1$s %3$s"},
    };
    TempDir dir;
    int seed = 1;
    for (const ToolCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data = PseudoRandomBytes(c.length, seed++);
        std::string source = dir.Write("source.bin", data);
        std::string target = dir.Path("image.srec");
        char command[512];
        std::snprintf(command, sizeof command, c.command, source.c_str(), MAIN_START + c.offset, target.c_str());
        // Going on after a failed command would load the image.srec of the case before.
        ASSERT_TRUE(RunCommand(command)) << command;
        CUpgradeDataMCU set;
        ASSERT_TRUE(set.LoadFromFile(target, 0));
        ExpectMainImage(set, ErasedWith(MAIN_START + c.offset, data));
    }
}

TEST(SRecords, VideoBoardFileOfRealToolKeepsOnlyTheSentPart)
{
    TempDir dir;
    // From 64 KiB below the part that is sent to the flash's last byte.
    const uint32_t start = 0xF0000;
    std::vector<uint8_t> data = PseudoRandomBytes(0x800000 - start, 7);
    std::string source = dir.Write("source.bin", data);
    std::string target = dir.Path("h450.srec");
    ASSERT_TRUE(RunCommand("srec_cat " + source + " -binary -offset 0xF0000 -o " + target +
                    " -motorola -address-length=3"));
    CUpgradeDataGX40B set;
    ASSERT_TRUE(set.LoadFromFile(target, 0));
    EXPECT_EQ(set.GetVersion(), "Unknown");
    ASSERT_EQ(set.GetImageSize(0), GX40B_IMAGE_SIZE);
    const uint8_t* image = static_cast<const uint8_t*>(set.GetImageData(0));
    // The image starts at 0x100000, so the comparison skips the first 0x10000 bytes of the data.
    EXPECT_EQ(std::memcmp(image, data.data() + (0x100000 - start), GX40B_IMAGE_SIZE), 0);
}

struct RecordCase
{
    const char* name;
    std::vector<std::string> lines;
    // What LoadFromFile must return. Many cases expected to fail also hold a good record, so that
    // the refusal comes from the bad line and not from a file without data.
    bool loads;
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
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(SRecords, MainImageRecordsAreCheckedAndPlaced)
{
    const std::vector<uint8_t> d16 = PseudoRandomBytes(16, 3);
    const std::string good = MakeS2(0xE0000, d16);
    const std::string header = "S00F000068656C6C6F202020202000003C";
    const std::string end = "S804000000FB";
    // The longest record accepted has 1 count, 3 address, 59 data and 1 checksum bytes: 64 bytes
    // or 128 digits. S20300FC00 has a matching checksum (03 + 00 + FC = FF, inverted 00) but room
    // for just two address bytes. S2040E0000ED has an address and no data, which is accepted
    // beside a good record, while header and end records alone do not make an image. A 16-byte
    // record at MAIN_END - 8 would end at 0x100008.
    const RecordCase cases[] = {
        {"header, data, end", {header, good, end}, true},
        {"lower-case record", {Lower(good)}, true},
        {"first and last bytes of the region", {MakeS2(MAIN_START, d16), MakeS2(MAIN_END - 16, d16)}, true},
        {"8 bytes below the region", {good, MakeS2(MAIN_START - 8, d16)}, false},
        {"runs past 0FFFFFh", {good, MakeS2(MAIN_END - 8, d16)}, false},
        {"address 0", {good, MakeS2(0, d16)}, false},
        {"checksum one too high", {good, MakeS2(0xE0100, d16, 1)}, false},
        {"checksum one too low", {good, MakeS2(0xE0100, d16, -1)}, false},
        {"byte count one too high", {good, MakeS2(0xE0100, d16, 0, 1)}, false},
        {"59 data bytes, 128 digits", {MakeS2(0xE0000, PseudoRandomBytes(59, 4))}, true},
        {"60 data bytes, 130 digits", {good, MakeS2(0xE0000, PseudoRandomBytes(60, 4))}, false},
        {"odd number of digits", {good, good + "0"}, false},
        {"not hexadecimal", {good, "S2" + std::string(good.size() - 2, 'G')}, false},
        {"trailing blank", {good + " "}, false},
        {"record without address", {good, "S20300FC00"}, false},
        {"count only", {good, "S201FE"}, false},
        {"empty S2", {good, "S2"}, false},
        {"address but no data", {"S2040E0000ED", good}, true},
        {"only header and end", {header, end}, false},
        {"16-bit records only", {"S1130000FBE7BC63A9E8CBC53C16CBDE4FA6326048", "S9030000FC"}, false},
        {"32-bit record inside the region", {good, "S308000E0000AABBCC00"}, false},
        {"32-bit record above the region", {good, "S308FF000000AABBCC00"}, true},
    };
    TempDir dir;
    for (const RecordCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Checksums of the hand-written S3 lines.
        std::vector<std::string> lines = c.lines;
        for (std::string& line : lines)
        {
            if (line.compare(0, 2, "S3") == 0)
            {
                // The checksum is the inverted low byte of the sum over count, address and data;
                // the loop stops before the last two digits. For 08 00 0E 00 00 AA BB CC the sum
                // is 0x247, which gives B8.
                unsigned sum = 0;
                for (size_t i = 2; i + 3 < line.size(); i += 2)
                    sum += std::stoul(line.substr(i, 2), nullptr, 16);
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02X", ~sum & 0xFF);
                line.replace(line.size() - 2, 2, hex);
            }
        }
        CUpgradeDataMCU set;
        EXPECT_EQ(set.LoadFromFile(dir.Write("case.srec", Join(lines)), 0), c.loads);
    }
}

TEST(SRecords, UncoveredBytesStayErasedAndLineEndsOfAnyKindWork)
{
    const std::vector<uint8_t> a = PseudoRandomBytes(32, 5);
    const std::vector<uint8_t> b = PseudoRandomBytes(20, 6);
    std::vector<uint8_t> expected = ErasedWith(0xD1000, a);
    // 20 bytes from 0xFFFEC end exactly at 0x100000, so the region's last byte is covered.
    std::copy(b.begin(), b.end(), expected.begin() + (0xFFFEC - MAIN_START));
    const std::vector<std::string> lines = {"S0030000FC", MakeS2(0xD1000, a), MakeS2(0xFFFEC, b), "S804000000FB"};
    TempDir dir;
    for (const char* end : {"\n", "\r\n", "\r"})
    {
        CUpgradeDataMCU set;
        ASSERT_TRUE(set.LoadFromFile(dir.Write("ends.srec", Join(lines, end)), 0));
        ExpectMainImage(set, expected);
    }
    // Last line without a line end; a UTF-8 byte order mark before the first record.
    CUpgradeDataMCU set;
    ASSERT_TRUE(set.LoadFromFile(dir.Write("bom.srec", "\xEF\xBB\xBF" + lines[1] + "\n" + lines[2]), 0));
    ExpectMainImage(set, expected);
}

TEST(SRecords, RecordWithLeadingBlanksIsSkipped)
{
    const std::vector<uint8_t> a = PseudoRandomBytes(16, 8);
    const std::vector<uint8_t> b = PseudoRandomBytes(16, 9);
    TempDir dir;
    CUpgradeDataMCU set;
    // The indented line is passed over without an error and 0xD0010 stays erased, whereas a blank
    // after a record makes the load fail, as in the trailing blank case above.
    ASSERT_TRUE(set.LoadFromFile(dir.Write("blanks.srec", MakeS2(0xD0000, a) + "\n  " + MakeS2(0xD0010, b) + "\n"), 0));
    ExpectMainImage(set, ErasedWith(0xD0000, a));
}

TEST(SRecords, VideoBoardRecordsBelowTheSentPartAreNotHandedOut)
{
    const std::vector<uint8_t> d16 = PseudoRandomBytes(16, 10);
    TempDir dir;
    {
        CUpgradeDataGX40B set;
        // 0x0FFFF8 puts 8 bytes below 0x100000 and 8 above; 0x7FFFF0 fills the last 16 bytes of
        // the flash.
        ASSERT_TRUE(set.LoadFromFile(dir.Write("a.srec", Join({MakeS2(0x0FFFF8, d16), MakeS2(0x7FFFF0, d16)})), 0));
        const uint8_t* image = static_cast<const uint8_t*>(set.GetImageData(0));
        // The record across 0x100000 leaves its upper half at the start of the image.
        EXPECT_EQ(std::memcmp(image, d16.data() + 8, 8), 0);
        EXPECT_EQ(image[8], 0xFF);
        EXPECT_EQ(std::memcmp(image + GX40B_IMAGE_SIZE - 16, d16.data(), 16), 0);
    }
    {
        // Runs past 0x7FFFFF.
        CUpgradeDataGX40B set;
        // 0x7FFFF8 + 16 = 0x800008, 8 bytes too far, and the whole file is refused although its
        // first record fits.
        EXPECT_FALSE(set.LoadFromFile(dir.Write("b.srec", Join({MakeS2(0x200000, d16), MakeS2(0x7FFFF8, d16)})), 0));
        EXPECT_EQ(set.GetVersion(), "v1.06");
        // The address is compared, not the bytes: the set must hand out the built-in image itself
        // again.
        EXPECT_EQ(set.GetImageData(0), static_cast<const void*>(GX40B_IMAGE));
    }
    {
        // Records only in the first MiB: nothing to send but erased flash.
        CUpgradeDataGX40B set;
        EXPECT_FALSE(set.LoadFromFile(dir.Write("c.srec", Join({MakeS2(0x000000, d16), MakeS2(0x0FFFF0, d16)})), 0));
        EXPECT_EQ(set.GetVersion(), "v1.06");
    }
}

TEST(SRecords, UnreadableOrHostileFilesFailWithoutEffect)
{
    // Keeps wxWidgets' log messages out of the test output while this object lives.
    wxLogNull quiet;
    TempDir dir;
    std::string good = MakeS2(0xE0000, PseudoRandomBytes(16, 11));
    std::string binary;
    for (const uint8_t b : PseudoRandomBytes(100000, 12))
        binary.push_back(static_cast<char>(b));
    const std::pair<const char*, std::string> files[] = {
        {"missing", dir.Path("missing.srec")},
        {"folder", dir.Path("")},
        {"empty", dir.Write("empty.srec", "")},
        {"binary", dir.Write("binary.srec", binary)},
        {"NUL inside a record", dir.Write("nul.srec", good.substr(0, 10) + std::string(1, '\0') + good.substr(11))},
        {"record cut short", dir.Write("cut.srec", good + "\n" + good.substr(0, 20))},
        {"line of 2 MiB", dir.Write("long.srec", good + "\nS0" + std::string(2 << 20, '0') + "\n" + good)},
        {"UTF-16", dir.Write("utf16.srec", std::string("\xFF\xFE", 2) + [&] {
             std::string wide;
             for (char c : good)
                 wide += std::string(1, c) + '\0';
             return wide;
         }())},
    };
    // One set for all files: after each failure it must still hold the selected image, with its
    // version and its very address.
    CUpgradeDataMCU set;
    ASSERT_TRUE(set.SelectImage("K330_GX40B_XM"));
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.first);
        EXPECT_FALSE(set.LoadFromFile(file.second, 0));
        EXPECT_EQ(set.GetVersion(), "v1.39");
        EXPECT_EQ(set.GetImageData(0), static_cast<const void*>(MCU_IMAGES[7].data));
    }
    // The record is good here; slot 1 is what makes the load fail.
    EXPECT_FALSE(set.LoadFromFile(dir.Write("slot.srec", good), 1));
}

// A file that fails half-way must not leave its first records in force.
TEST(SRecords, FailedLoadKeepsTheImageLoadedBefore)
{
    TempDir dir;
    const std::vector<uint8_t> first = PseudoRandomBytes(16, 13);
    const std::vector<uint8_t> second = PseudoRandomBytes(16, 14);
    CUpgradeDataMCU set;
    ASSERT_TRUE(set.LoadFromFile(dir.Write("first.srec", MakeS2(0xE0000, first)), 0));
    // The first line is valid and goes to the same address as the earlier data, so a loader that
    // wrote straight into the image in use would have replaced it before meeting the wrong
    // checksum in the second.
    EXPECT_FALSE(set.LoadFromFile(dir.Write("second.srec", MakeS2(0xE0000, second) + "\n" +
                                                             MakeS2(0xE0010, second, 1)),
                                  0));
    ExpectMainImage(set, ErasedWith(0xE0000, first));

    CUpgradeDataGX40B video;
    ASSERT_TRUE(video.LoadFromFile(dir.Write("v1.srec", MakeS2(0x100000, first)), 0));
    EXPECT_FALSE(video.LoadFromFile(dir.Write("v2.srec", MakeS2(0x100000, second) + "\nS2XY"), 0));
    EXPECT_EQ(std::memcmp(video.GetImageData(0), first.data(), 16), 0);
}

TEST(SRecords, DecodeHexTakesUpperCasePairsWithinCapacity)
{
    uint8_t buffer[4] = {};
    // The result counts decoded bytes; 0 means refused, but also empty text, so a caller cannot
    // tell the two apart by it.
    EXPECT_EQ(CReaders::DecodeHex("0A1BFF", buffer, 4), 3u);
    EXPECT_EQ(buffer[0], 0x0A);
    EXPECT_EQ(buffer[1], 0x1B);
    EXPECT_EQ(buffer[2], 0xFF);
    EXPECT_EQ(CReaders::DecodeHex("0A1B2C3D", buffer, 4), 4u);
    // One pair more than the buffer holds is refused outright, not cut to four bytes.
    EXPECT_EQ(CReaders::DecodeHex("0A1B2C3D4E", buffer, 4), 0u);
    EXPECT_EQ(CReaders::DecodeHex("0A1", buffer, 4), 0u);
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
    // The literal is split after \xBF because a hex escape takes in all hex digits that follow,
    // and the next letter is a. In the text \r\n counts as one line end, while \r\r leaves an
    // empty line between the two.
    const std::string text = "\xEF\xBB\xBF" "a\r\nbb\r\rc\n\nd\r\n\r\ne";
    const std::vector<std::string> expected = {"a", "bb", "", "c", "", "d", "", "e"};
    // A chunk of 1 puts each \r\n into two calls and also spreads the byte order mark over three.
    for (size_t chunk = 1; chunk <= text.size(); ++chunk)
    {
        SCOPED_TRACE(chunk);
        std::vector<std::string> lines;
        auto collect = [&lines](const std::string& line) {
            lines.push_back(line);
            return true;
        };
        CLineSplitter splitter(16);
        for (size_t at = 0; at < text.size(); at += chunk)
            ASSERT_TRUE(splitter.Feed(text.data() + at, std::min(chunk, text.size() - at), collect));
        // The last line, e, has no line end, so Finish has to hand it over.
        ASSERT_TRUE(splitter.Finish(collect));
        EXPECT_EQ(lines, expected);
    }
    // The limit counts characters without the line end: abc fits into 3, abcd does not.
    CLineSplitter limited(3);
    EXPECT_TRUE(limited.Feed("abc\n", 4, [](const std::string&) { return true; }));
    EXPECT_FALSE(limited.Feed("abcd\n", 5, [](const std::string&) { return true; }));
}

} // namespace
