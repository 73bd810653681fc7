#include "FirmwareTestSupport.h"
#include "TempDir.h"

#include "firmware/FirmwareData.h"
#include "firmware/UpgradeDataMCU.h"
#include "firmware/UpgradeDataVideo.h"
#include "run/UpgradeSetup.h"

#include <wx/log.h>

#include <cinttypes>
#include <cstring>
#include <map>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#endif

namespace
{

// Offsets count from the start of the image, not in device addresses. The file test shows the
// distance: a record for address 0xFFFC0 lands at offset 0x2FFC0, so the image starts at 0xD0000.
const uint32_t CONFIG_OFFSET = 0x2FFD8;
// The seven id bytes are not contiguous, and the gaps differ (4, 8, 4, 4, 4, 4), so each offset is
// listed.
const uint32_t ID_OFFSETS[7] = {0x2FFDF, 0x2FFE3, 0x2FFEB, 0x2FFEF, 0x2FFF3, 0x2FFF7, 0x2FFFB};

// Reads the word most significant byte first whatever the host's byte order: 12 34 56 78 gives
// 0x12345678. Going byte by byte also avoids any alignment demand on the offset.
uint32_t WordAt(const void* image, uint32_t offset)
{
    const uint8_t* p = static_cast<const uint8_t*>(image) + offset;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

TEST(McuImages, SelectImageMatchesTheBuildStringExactly)
{
    CUpgradeDataMCU set;
    // Before a choice there is no data and no version, yet the count is already 1, so a count of 1
    // does not prove that an image is there.
    EXPECT_EQ(set.GetImageSize(0), 0u);
    EXPECT_EQ(set.GetImageData(0), nullptr);
    EXPECT_EQ(set.GetVersion(), "");
    EXPECT_EQ(set.GetImageCount(), 1u);

    ASSERT_TRUE(set.SelectImage("K310_GX40B_DAB"));
    EXPECT_EQ(set.GetImageData(0), static_cast<const void*>(MCU_IMAGES[4].data));
    // Wrong case, a mere prefix and an empty name are all refused, and a refused choice leaves the
    // earlier one in force, as the next checks show.
    EXPECT_FALSE(set.SelectImage("k310_gx40b_dab"));
    EXPECT_FALSE(set.SelectImage("K310_GX40B"));
    EXPECT_FALSE(set.SelectImage(""));
    EXPECT_EQ(set.GetImageData(0), static_cast<const void*>(MCU_IMAGES[4].data));
    EXPECT_EQ(set.GetImageSize(0), MCU_IMAGE_SIZE);
    EXPECT_EQ(set.GetVersion(), "v1.39");
    // This set answers only for index 0; the GX40 sets further down ignore the index when asked
    // for data.
    EXPECT_EQ(set.GetImageSize(1), 0u);
    EXPECT_EQ(set.GetImageData(1), nullptr);

    for (int i = 0; i < MCU_IMAGE_COUNT; ++i)
    {
        ASSERT_TRUE(set.SelectImage(MCU_IMAGES[i].name));
        EXPECT_EQ(set.GetImageData(0), static_cast<const void*>(MCU_IMAGES[i].data));
    }
}

TEST(McuImages, StampingWritesTheWordIntoACopyOnly)
{
    CUpgradeDataMCU set;
    ASSERT_TRUE(set.SelectImage("K330_GX40B_DAB"));
    const uint8_t* carried = MCU_IMAGES[6].data;
    ASSERT_TRUE(set.SetConfigWord(0x12345678));
    const uint8_t* stamped = static_cast<const uint8_t*>(set.GetImageData(0));
    // A different address proves that stamping made a copy. The comparisons that follow then show
    // that only the four bytes at CONFIG_OFFSET differ from the carried image.
    ASSERT_NE(stamped, carried);
    const uint8_t word[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(std::memcmp(stamped + CONFIG_OFFSET, word, 4), 0);
    EXPECT_EQ(std::memcmp(stamped, carried, CONFIG_OFFSET), 0);
    EXPECT_EQ(std::memcmp(stamped + CONFIG_OFFSET + 4, carried + CONFIG_OFFSET + 4, MCU_IMAGE_SIZE - CONFIG_OFFSET - 4),
              0);
    // The carried image still holds its own word after the stamping, so a later stamp starts from
    // unchanged data.
    EXPECT_EQ(WordAt(carried, CONFIG_OFFSET), 0x01000100u);

    // All ones means "no word": the carried image goes out as it is.
    ASSERT_TRUE(set.SetConfigWord(CONFIG_WORD_NONE));
    EXPECT_EQ(set.GetImageData(0), static_cast<const void*>(carried));
}

TEST(McuImages, FileImageReplacesTheCarriedOneAndIsStampedToo)
{
    TempDir dir;
    CUpgradeDataMCU set;
    ASSERT_TRUE(set.SelectImage("K300_GX40B_XM"));
    std::vector<uint8_t> data = PseudoRandomBytes(64, 31);
    const std::vector<uint8_t> table = MainVectorTable();
    std::copy(table.begin(), table.end(), data.end() - static_cast<long>(table.size()));
    ASSERT_TRUE(set.LoadFromFile(dir.Write("main.srec", MakeS2Lines(0xFFFC0, data)), 0));
    EXPECT_EQ(set.GetVersion(), "Unknown");
    EXPECT_EQ(set.GetImageSize(0), MCU_IMAGE_SIZE);
    const uint8_t* image = static_cast<const uint8_t*>(set.GetImageData(0));
    EXPECT_EQ(std::memcmp(image + 0x2FFC0, data.data(), 48), 0);
    EXPECT_EQ(image[0], 0xFF);

    ASSERT_TRUE(set.SetConfigWord(0xA1B2C3D4));
    image = static_cast<const uint8_t*>(set.GetImageData(0));
    EXPECT_EQ(WordAt(image, CONFIG_OFFSET), 0xA1B2C3D4u);
    EXPECT_EQ(std::memcmp(image + 0x2FFC0, data.data(), CONFIG_OFFSET - 0x2FFC0), 0);
    // A later choice of build does not bring the carried image back.
    ASSERT_TRUE(set.SelectImage("K340_GX40B_DAB"));
    EXPECT_EQ(set.GetVersion(), "Unknown");
}

// Equal neighbours in a column share one cell. The H450 cell of K330 spans four rows and runs on
// into K340, whose first row therefore has no video cell, while K310 is split between two video
// cells of two rows each.
TEST(McuImages, VersionTableSpansModelAndVideoRuns)
{
    const char* expected =
        "<table border=\"1\"><tr><td colspan=\"4\"><b>MCU Versions</b></td></tr>"
        "<tr><td><b>Model</b></td><td><b>Video</b></td><td><b>Tuner</b></td><td><b>Version</b></td></tr>"
        "<tr><td rowspan=\"2\">K300</td><td rowspan=\"2\">H450</td><td>DAB</td><td>v1.39</td></tr>"
        "<tr><td>XM</td><td>v1.39</td></tr>"
        "<tr><td rowspan=\"4\">K310</td><td rowspan=\"2\">H400</td><td>DAB</td><td>v1.39</td></tr>"
        "<tr><td>XM</td><td>v1.39</td></tr>"
        "<tr><td rowspan=\"2\">H420/H450</td><td>DAB</td><td>v1.39</td></tr>"
        "<tr><td>XM</td><td>v1.39</td></tr>"
        "<tr><td rowspan=\"2\">K330</td><td rowspan=\"4\">H450</td><td>DAB</td><td>v1.39</td></tr>"
        "<tr><td>XM</td><td>v1.39</td></tr>"
        "<tr><td rowspan=\"2\">K340</td><td>DAB</td><td>v1.39</td></tr>"
        "<tr><td>XM</td><td>v1.39</td></tr></table>";
    EXPECT_EQ(CUpgradeDataMCU::GetVersionTable(), expected);
}

TEST(VideoImages, Gx40FileMustBeExactlyOneFlashImage)
{
    // The loads below fail on purpose; this keeps wxWidgets from reporting them for as long as the
    // object lives.
    wxLogNull quiet;
    TempDir dir;
    CUpgradeDataGX40 set;
    EXPECT_EQ(set.GetVersion(), "v1.02");
    // The index is ignored when reading: 3 yields the same single image as 0.
    EXPECT_EQ(set.GetImageData(3), static_cast<const void*>(GX40_IMAGE));
    EXPECT_EQ(set.GetImageSize(3), GX40_IMAGE_SIZE);
    EXPECT_EQ(CUpgradeDataGX40::GetVersionCell(), "<td>v1.02</td>");

    std::vector<uint8_t> data = PseudoRandomBytes(GX40_IMAGE_SIZE + 1, 41);
    EXPECT_FALSE(set.LoadFromFile(dir.Write("long.bin", data), 0));
    data.resize(GX40_IMAGE_SIZE - 1);
    EXPECT_FALSE(set.LoadFromFile(dir.Write("short.bin", data), 0));
    EXPECT_FALSE(set.LoadFromFile(dir.Path("missing.bin"), 0));
    EXPECT_FALSE(set.LoadFromFile(dir.Path(""), 0));
    // On systems that have it, this device never reaches an end, so a loader that read everything
    // before checking the length would not return.
    EXPECT_FALSE(set.LoadFromFile("/dev/zero", 0));
    // None of the failed loads may disturb the carried image or its version.
    EXPECT_EQ(set.GetVersion(), "v1.02");
    EXPECT_EQ(set.GetImageData(0), static_cast<const void*>(GX40_IMAGE));

    // The buffer was cut to one byte less than the flash size, so this byte makes it exactly
    // right.
    data.push_back(0x5A);
    std::string exact = dir.Write("exact.bin", data);
    // Loading, unlike reading, does mind the index: the same good file is refused for 1 and taken
    // for 0.
    EXPECT_FALSE(set.LoadFromFile(exact, 1));
    ASSERT_TRUE(set.LoadFromFile(exact, 0));
    EXPECT_EQ(set.GetVersion(), "Unknown");
    EXPECT_EQ(std::memcmp(set.GetImageData(1), data.data(), GX40_IMAGE_SIZE), 0);
    // The cell is static and tells the carried version, even while a set holds an image from a
    // file.
    EXPECT_EQ(CUpgradeDataGX40::GetVersionCell(), "<td>v1.02</td>");
}

TEST(VideoImages, Gx40bCarriedImageAndCell)
{
    CUpgradeDataGX40B set;
    EXPECT_EQ(set.GetVersion(), "v1.06");
    EXPECT_EQ(set.GetImageCount(), 1u);
    EXPECT_EQ(set.GetImageSize(2), GX40B_IMAGE_SIZE);
    EXPECT_EQ(set.GetImageData(2), static_cast<const void*>(GX40B_IMAGE));
    EXPECT_EQ(CUpgradeDataGX40B::GetVersionCell(), "<td>v1.06</td>");
}

// Each version text must start at the very address where its image ends, so a change in the layout
// of the embedded data shows up here.
TEST(CarriedData, VersionTextsLieRightBehindTheirImages)
{
    for (const McuImageRecord& r : MCU_IMAGES)
        EXPECT_EQ(static_cast<const void*>(r.data + r.size), static_cast<const void*>(r.version)) << r.name;
    for (const DspImageRecord& r : DSP_IMAGES)
    {
        // A record without a slave program has its version behind the master instead. The pointers
        // are to 32-bit words, so adding the word count gives the end without a factor of 4.
        const uint32_t* last = r.slave ? r.slave + r.slaveWords : r.master + r.masterWords;
        EXPECT_EQ(static_cast<const void*>(last), static_cast<const void*>(r.version));
    }
    EXPECT_EQ(static_cast<const void*>(GX40_IMAGE + GX40_IMAGE_SIZE), static_cast<const void*>(GX40_VERSION));
    EXPECT_EQ(static_cast<const void*>(GX40B_IMAGE + GX40B_IMAGE_SIZE), static_cast<const void*>(GX40B_VERSION));
}

// The images are mapped from the program file, never written.
TEST(CarriedData, ImagesAreReadOnly)
{
    const void* probes[] = {GX40B_IMAGE, MCU_IMAGES[9].data, DSP_IMAGES[0].master, MAIN_LOADER_PROGRAM};
#ifdef _WIN32
    for (const void* p : probes)
    {
        MEMORY_BASIC_INFORMATION region;
        // VirtualQuery returns the number of bytes it filled in, so anything but the full size
        // means that the address could not be looked up.
        ASSERT_EQ(VirtualQuery(p, &region, sizeof region), sizeof region);
        // The low byte holds the basic protection; modifiers such as PAGE_GUARD lie above it and
        // are masked off.
        EXPECT_EQ(region.Protect & 0xFF, static_cast<DWORD>(PAGE_READONLY)) << p;
    }
#else
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::map<const void*, bool> found;
    while (std::getline(maps, line))
    {
        uintptr_t from = 0, to = 0;
        // Four permission characters such as "r--p" and the terminating null; the %4s below keeps
        // to that size.
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &from, &to, perms) != 3)
            continue;
        for (const void* p : probes)
            if (reinterpret_cast<uintptr_t>(p) >= from && reinterpret_cast<uintptr_t>(p) < to)
                found[p] = perms[1] != 'w';
    }
    for (const void* p : probes)
    {
        // A probe that matched no mapping must fail here, because found[p] would quietly create an
        // entry for it.
        ASSERT_EQ(found.count(p), 1u);
        EXPECT_TRUE(found[p]);
    }
#endif
}

// The id command is five head bytes followed by the seven id bytes, so id byte k sits at index 5 +
// k and must equal the image byte at ID_OFFSETS[k].
TEST(CarriedData, BootCommandsAndLoaderHeaders)
{
    const uint8_t idHead[5] = {0xF5, 0xDF, 0xFF, 0x0F, 0x07};
    EXPECT_EQ(std::memcmp(ID_CHECK_COMMAND, idHead, 5), 0);
    // The placeholder images carry the id code that the boot program is sent.
    for (const McuImageRecord& r : MCU_IMAGES)
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(r.data[ID_OFFSETS[k]], ID_CHECK_COMMAND[5 + k]) << r.name << " byte " << k;
    EXPECT_EQ(WordAt(MCU_IMAGES[2].data, CONFIG_OFFSET), 0x10000000u);

    EXPECT_EQ(BOOT_DOWNLOAD_COMMAND[0], 0xFA);
    EXPECT_EQ(BOOT_DOWNLOAD_COMMAND[1], 165);
    EXPECT_EQ(BOOT_DOWNLOAD_COMMAND[2], 0);
    unsigned sum = 0;
    for (size_t i = 4; i < BOOT_DOWNLOAD_COMMAND_SIZE; ++i)
        sum += BOOT_DOWNLOAD_COMMAND[i];
    // Byte 3 is the low eight bits of the sum over everything from index 4 on; the four leading
    // bytes are not part of it.
    EXPECT_EQ(BOOT_DOWNLOAD_COMMAND[3], sum & 0xFF);

    const std::pair<const uint8_t*, size_t> programs[] = {
        {MAIN_LOADER_PROGRAM, MAIN_LOADER_PROGRAM_SIZE},
        {DSP_LOADER_PROGRAM, DSP_LOADER_PROGRAM_SIZE},
        {GX40_LOADER_PROGRAM, GX40_LOADER_PROGRAM_SIZE},
        {GX40B_LOADER_PROGRAM, GX40B_LOADER_PROGRAM_SIZE},
    };
    for (const auto& p : programs)
        EXPECT_EQ(size_t(p.first[2]) << 8 | p.first[3], p.second - 4);
}

// The manifest that the build leaves for the simulator names exactly the bytes we carry.
TEST(CarriedData, ManifestFilesEqualTheEmbeddedData)
{
    const std::string folder = std::string(K3XX_BINARY_DIR) + "/firmware/";
    // Keys are the manifest's first two fields joined by a space; the boot stage has no name of
    // its own and uses "-". DSP sizes are kept in words, hence the factor 4.
    std::map<std::string, std::pair<const void*, size_t>> embedded = {
        {"gx40 H400", {GX40_IMAGE, GX40_IMAGE_SIZE}},
        {"gx40b H450", {GX40B_IMAGE, GX40B_IMAGE_SIZE}},
        {"loader MAIN", {MAIN_LOADER_PROGRAM, MAIN_LOADER_PROGRAM_SIZE}},
        {"loader DSP", {DSP_LOADER_PROGRAM, DSP_LOADER_PROGRAM_SIZE}},
        {"loader GX40", {GX40_LOADER_PROGRAM, GX40_LOADER_PROGRAM_SIZE}},
        {"loader GX40B", {GX40B_LOADER_PROGRAM, GX40B_LOADER_PROGRAM_SIZE}},
        {"boot-stage1 -", {BOOT_DOWNLOAD_COMMAND + 4, 165}},
        {"dsp-master SB60", {DSP_IMAGES[0].master, DSP_IMAGES[0].masterWords * 4}},
        {"dsp-master SB60q", {DSP_IMAGES[1].master, DSP_IMAGES[1].masterWords * 4}},
        {"dsp-master SB70", {DSP_IMAGES[2].master, DSP_IMAGES[2].masterWords * 4}},
        {"dsp-slave SB70", {DSP_IMAGES[2].slave, DSP_IMAGES[2].slaveWords * 4}},
        {"dsp-master SB70q", {DSP_IMAGES[3].master, DSP_IMAGES[3].masterWords * 4}},
        {"dsp-slave SB70q", {DSP_IMAGES[3].slave, DSP_IMAGES[3].slaveWords * 4}},
    };
    for (const McuImageRecord& r : MCU_IMAGES)
        embedded["mcu " + wxString(r.name).ToStdString()] = {r.data, r.size};
    std::ifstream manifest(folder + "manifest.txt");
    ASSERT_TRUE(manifest.good());
    std::string line;
    size_t checked = 0;
    while (std::getline(manifest, line))
    {
        std::istringstream fields(line);
        std::string kind, key, file, version;
        // Blank lines and lines starting with # carry no entry.
        if (!(fields >> kind) || kind[0] == '#')
            continue;
        ASSERT_TRUE(fields >> key >> file >> version) << line;
        auto entry = embedded.find(kind + " " + key);
        ASSERT_NE(entry, embedded.end()) << line;
        std::vector<uint8_t> bytes = ReadBytes(folder + file);
        // The sizes must agree before memcmp runs, or it could read past the end of the shorter
        // block.
        ASSERT_EQ(bytes.size(), entry->second.second) << line;
        EXPECT_EQ(std::memcmp(bytes.data(), entry->second.first, bytes.size()), 0) << line;
        ++checked;
    }
    // The lookups find manifest lines without embedded data; this count finds embedded data
    // without a manifest line.
    EXPECT_EQ(checked, embedded.size());
}

std::string GeneratorPath()
{
    return std::string(K3XX_BINARY_DIR) + "/src/firmware/k3xx_gen_firmware";
}

// A real-images folder is taken only when every file has its exact size and the id
// code that the boot program will be sent.
TEST(FirmwareGenerator, ImportChecksTheRealFolder)
{
    TempDir real;
    TempDir out;
    // The quotes are part of the string, so the shell passes the seven hex bytes as one argument.
    const std::string id = "\"4B 33 58 58 2D 49 44\"";
    ASSERT_TRUE(RunCommand(GeneratorPath() + " generate " + real.Path("") + " " + id));
    ASSERT_TRUE(RunCommand(GeneratorPath() + " import " + real.Path("") + " " + out.Path("") + " " + id));
    EXPECT_EQ(ReadBytes(out.Path("gx40.bin")), ReadBytes(real.Path("gx40.bin")));

    // Only the last id byte differs, 45 instead of 44, and that is enough to refuse the folder.
    EXPECT_FALSE(RunCommand(GeneratorPath() + " import " + real.Path("") + " " + out.Path("") + " \"4B 33 58 58 2D 49 45\""));
    EXPECT_FALSE(RunCommand(GeneratorPath() + " generate " + out.Path("") + " \"4B 33\""));

    std::vector<uint8_t> loader = ReadBytes(real.Path("loader_dsp.bin"));
    loader.pop_back();
    real.Write("loader_dsp.bin", loader);
    // The reason for the refusal is wanted this time, so stderr is joined to the pipe instead of
    // being dropped as RunCommand does.
    std::string command = GeneratorPath() + " import " + real.Path("") + " " + out.Path("") + " " + id + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char message[512] = {};
    // One byte less than the buffer is read, so the text stays null-terminated when it is printed
    // on failure.
    size_t length = std::fread(message, 1, sizeof message - 1, pipe);
    EXPECT_NE(pclose(pipe), 0);
    EXPECT_NE(std::string(message, length).find("loader_dsp.bin has 2260 bytes, expected 2261"), std::string::npos)
        << message;
}

TEST(SetupState, ImageSetsStartEmptyAndSurviveReset)
{
    TempDir dir;
    CUpgradeSetup setup;
    EXPECT_EQ(setup.m_plan.m_mcuData.GetImageSize(0), 0u);
    EXPECT_EQ(setup.m_plan.m_dspData.GetImageCount(), 0u);
    EXPECT_EQ(setup.m_plan.m_gx40Data.GetVersion(), "v1.02");
    EXPECT_EQ(setup.m_plan.m_gx40bData.GetVersion(), "v1.06");
    ASSERT_TRUE(setup.m_plan.m_mcuData.SelectImage("K300_GX40B_DAB"));
    ASSERT_TRUE(setup.m_plan.m_dspData.LoadFromFile(dir.Write("m.txt", "h,\n1,\n"), 0));
    setup.Reset();
    EXPECT_EQ(setup.m_plan.m_mcuData.GetVersion(), "v1.39");
    EXPECT_EQ(setup.m_plan.m_dspData.GetImageCount(), 1u);
}

} // namespace
