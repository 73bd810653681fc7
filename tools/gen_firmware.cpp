// Prepares the firmware that the loader carries: either deterministic placeholder
// images (a default build has no real firmware) or the real files named by a
// manifest, copied and checked. Either way it writes the images under fixed names,
// a manifest.txt, and the assembler file that embeds them read-only.
//
//   k3xx_gen_firmware generate <out dir> "<id code>"
//   k3xx_gen_firmware import <real dir> <out dir> "<id code>"
//
// The id code is seven hexadecimal bytes separated by blanks.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

const uint32_t MCU_IMAGE_SIZE = 0x30000;
const uint32_t CONFIG_WORD_OFFSET = 0x2FFD8;
// Offsets of the seven ID code bytes (addresses 0FFFDFh ... 0FFFFBh minus 0D0000h).
const uint32_t ID_OFFSETS[7] = {0x2FFDF, 0x2FFE3, 0x2FFEB, 0x2FFEF, 0x2FFF3, 0x2FFF7, 0x2FFFB};
// The reset vector (address 0FFFFCh, three bytes, least significant first): the start of program
// memory, 0D0000h, in a placeholder. All FFh would be erased flash, which no unit starts from.
const uint32_t RESET_VECTOR_OFFSET = 0x2FFFC;
const uint8_t PLACEHOLDER_RESET_VECTOR[3] = {0x00, 0x00, 0x0D};

struct Entry
{
    const char* kind;
    const char* key;
    const char* file;       // name in the output folder
    uint32_t size;          // bytes
    const char* version;    // placeholder version, nullptr: none
    const char* symbol;     // assembler symbol of the data
    const char* versionSymbol;
    uint32_t configWord;    // main images only
};

// Order matters: the assembler file lays the data out in this order, and each
// DSP entry's version follows its last image.
const Entry ENTRIES[] = {
    {"mcu", "K300_GX40B_DAB", "mcu_K300_GX40B_DAB.bin", MCU_IMAGE_SIZE, "v1.39", "k3xx_mcu_image_0", "k3xx_mcu_version_0", 0x01000100},
    {"mcu", "K300_GX40B_XM", "mcu_K300_GX40B_XM.bin", MCU_IMAGE_SIZE, "v1.39", "k3xx_mcu_image_1", "k3xx_mcu_version_1", 0x01000100},
    {"mcu", "K310_GX40_DAB", "mcu_K310_GX40_DAB.bin", MCU_IMAGE_SIZE, "v1.39", "k3xx_mcu_image_2", "k3xx_mcu_version_2", 0x10000000},
    {"mcu", "K310_GX40_XM", "mcu_K310_GX40_XM.bin", MCU_IMAGE_SIZE, "v1.39", "k3xx_mcu_image_3", "k3xx_mcu_version_3", 0x10000000},
    {"mcu", "K310_GX40B_DAB", "mcu_K310_GX40B_DAB.bin", MCU_IMAGE_SIZE, "v1.39", "k3xx_mcu_image_4", "k3xx_mcu_version_4", 0x10000000},
    {"mcu", "K310_GX40B_XM", "mcu_K310_GX40B_XM.bin", MCU_IMAGE_SIZE, "v1.39", "k3xx_mcu_image_5", "k3xx_mcu_version_5", 0x10000000},
    {"mcu", "K330_GX40B_DAB", "mcu_K330_GX40B_DAB.bin", MCU_IMAGE_SIZE, "v1.39", "k3xx_mcu_image_6", "k3xx_mcu_version_6", 0x01000100},
    {"mcu", "K330_GX40B_XM", "mcu_K330_GX40B_XM.bin", MCU_IMAGE_SIZE, "v1.39", "k3xx_mcu_image_7", "k3xx_mcu_version_7", 0x01000100},
    {"mcu", "K340_GX40B_DAB", "mcu_K340_GX40B_DAB.bin", MCU_IMAGE_SIZE, "v1.39", "k3xx_mcu_image_8", "k3xx_mcu_version_8", 0x01000100},
    {"mcu", "K340_GX40B_XM", "mcu_K340_GX40B_XM.bin", MCU_IMAGE_SIZE, "v1.39", "k3xx_mcu_image_9", "k3xx_mcu_version_9", 0x01000100},
    {"gx40", "H400", "gx40.bin", 0x80000, "v1.02", "GX40_IMAGE", "GX40_VERSION", 0},
    {"gx40b", "H450", "gx40b.bin", 0x700000, "v1.06", "GX40B_IMAGE", "GX40B_VERSION", 0},
    {"dsp-master", "SB60", "dsp_SB60_master.bin", 242209 * 4, "v1.02c", "k3xx_dsp_master_0", "k3xx_dsp_version_0", 0},
    {"dsp-master", "SB60q", "dsp_SB60q_master.bin", 242209 * 4, "v1.02e", "k3xx_dsp_master_1", "k3xx_dsp_version_1", 0},
    {"dsp-master", "SB70", "dsp_SB70_master.bin", 193561 * 4, "v1.05b", "k3xx_dsp_master_2", nullptr, 0},
    {"dsp-slave", "SB70", "dsp_SB70_slave.bin", 98107 * 4, "v1.05b", "k3xx_dsp_slave_2", "k3xx_dsp_version_2", 0},
    {"dsp-master", "SB70q", "dsp_SB70q_master.bin", 193561 * 4, "v1.05d", "k3xx_dsp_master_3", nullptr, 0},
    {"dsp-slave", "SB70q", "dsp_SB70q_slave.bin", 98107 * 4, "v1.05d", "k3xx_dsp_slave_3", "k3xx_dsp_version_3", 0},
    {"loader", "MAIN", "loader_main.bin", 2683, nullptr, "MAIN_LOADER_PROGRAM", nullptr, 0},
    {"loader", "DSP", "loader_dsp.bin", 2261, nullptr, "DSP_LOADER_PROGRAM", nullptr, 0},
    {"loader", "GX40", "loader_gx40.bin", 2297, nullptr, "GX40_LOADER_PROGRAM", nullptr, 0},
    {"loader", "GX40B", "loader_gx40b.bin", 2443, nullptr, "GX40B_LOADER_PROGRAM", nullptr, 0},
    {"boot-stage1", "-", "boot_stage1.bin", 165, nullptr, nullptr, nullptr, 0},
};
const size_t ENTRY_COUNT = sizeof(ENTRIES) / sizeof(ENTRIES[0]);

bool IsImage(const Entry& e)
{
    return std::strcmp(e.kind, "loader") != 0 && std::strcmp(e.kind, "boot-stage1") != 0;
}

bool IsDsp(const Entry& e)
{
    return std::strncmp(e.kind, "dsp-", 4) == 0;
}

bool Fail(const std::string& message)
{
    std::fprintf(stderr, "firmware: %s\n", message.c_str());
    return false;
}

// xorshift64*, seeded from the file name, so every build yields the same bytes.
class CPseudoRandom
{
public:
    explicit CPseudoRandom(const std::string& seed) : m_state(0xCBF29CE484222325ull)
    {
        for (unsigned char c : seed)
            m_state = (m_state ^ c) * 0x100000001B3ull;
        if (m_state == 0)
            m_state = 1;
    }
    uint8_t Next()
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return static_cast<uint8_t>((m_state * 0x2545F4914F6CDD1Dull) >> 56);
    }

private:
    uint64_t m_state;
};

void PutWordMsbFirst(Bytes& data, uint32_t offset, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        data[offset + i] = static_cast<uint8_t>(word >> (24 - 8 * i));
}

// The used part is pseudo-random, the rest erased; images end with their own
// configuration word and id code where the unit's vector table keeps them.
Bytes MakePlaceholder(const Entry& e, size_t index, const uint8_t id[7])
{
    Bytes data(e.size, 0xFF);
    CPseudoRandom random(e.file);
    uint32_t used = e.size;
    if (std::strcmp(e.kind, "mcu") == 0)
        used = 0x20000 + static_cast<uint32_t>(index) * 0x1000;
    else if (std::strcmp(e.kind, "gx40") == 0)
        used = 0x60000;
    else if (std::strcmp(e.kind, "gx40b") == 0)
        used = 0x500000;
    for (uint32_t i = 0; i < used; ++i)
        data[i] = random.Next();
    if (std::strcmp(e.kind, "mcu") == 0)
    {
        PutWordMsbFirst(data, CONFIG_WORD_OFFSET, e.configWord);
        for (int i = 0; i < 7; ++i)
            data[ID_OFFSETS[i]] = id[i];
        for (int i = 0; i < 3; ++i)
            data[RESET_VECTOR_OFFSET + i] = PLACEHOLDER_RESET_VECTOR[i];
    }
    else if (std::strcmp(e.kind, "loader") == 0)
    {
        // Two bytes for the unit, then the length of the rest, most significant first.
        data[0] = 0x00;
        data[1] = 0x01;
        data[2] = static_cast<uint8_t>((e.size - 4) >> 8);
        data[3] = static_cast<uint8_t>(e.size - 4);
    }
    return data;
}

bool ReadFile(const std::string& path, Bytes& data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Fail("cannot open " + path);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
        return Fail("cannot read " + path);
    return true;
}

bool WriteFile(const std::string& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out)
        return Fail("cannot write " + path);
    return true;
}

bool ParseIdCode(const std::string& text, uint8_t id[7])
{
    std::istringstream in(text);
    std::string token;
    int count = 0;
    while (in >> token)
    {
        char* end = nullptr;
        unsigned long value = std::strtoul(token.c_str(), &end, 16);
        if (count == 7 || token.size() != 2 || *end != '\0' || value > 0xFF)
            return Fail("the id code must be seven hexadecimal bytes separated by blanks, not \"" + text + "\"");
        id[count++] = static_cast<uint8_t>(value);
    }
    if (count != 7)
        return Fail("the id code must be seven hexadecimal bytes separated by blanks, not \"" + text + "\"");
    return true;
}

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// One manifest line: kind, key, file, version (the rest of the line; "-" for none).
struct ManifestLine
{
    std::string kind, key, file, version;
    int number;
};

bool ParseManifest(const std::string& path, std::vector<ManifestLine>& lines)
{
    std::ifstream in(path);
    if (!in)
        return Fail("cannot open " + path);
    std::string text;
    int number = 0;
    while (std::getline(in, text))
    {
        ++number;
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        std::istringstream fields(text);
        ManifestLine line;
        line.number = number;
        if (!(fields >> line.kind) || line.kind[0] == '#')
            continue;
        std::getline(fields >> line.key >> line.file >> std::ws, line.version);
        while (!line.version.empty() && (line.version.back() == ' ' || line.version.back() == '\t'))
            line.version.pop_back();
        if (line.file.empty() || line.version.empty())
            return Fail(path + ":" + std::to_string(number) + ": expected \"kind key file version\"");
        lines.push_back(line);
    }
    return true;
}

bool CheckVersionText(const std::string& where, const std::string& version)
{
    for (unsigned char c : version)
        if (c < 0x20 || c > 0x7E)
            return Fail(where + ": the version text must be printable ASCII");
    return true;
}

// Real files: every entry exactly once, with the exact size; main images must carry
// the id code that the boot-mode path sends, or a unit loaded with them could not
// be recovered by this loader.
bool Import(const std::string& sourceDir, const std::string& outDir, const uint8_t id[7],
            std::vector<std::string>& versions)
{
    std::string manifest = sourceDir + "/manifest.txt";
    std::vector<ManifestLine> lines;
    if (!ParseManifest(manifest, lines))
        return false;
    std::vector<bool> seen(ENTRY_COUNT, false);
    std::vector<Bytes> contents(ENTRY_COUNT);
    for (const ManifestLine& line : lines)
    {
        std::string where = manifest + ":" + std::to_string(line.number);
        size_t i = 0;
        while (i < ENTRY_COUNT && (line.kind != ENTRIES[i].kind || line.key != ENTRIES[i].key))
            ++i;
        if (i == ENTRY_COUNT)
            return Fail(where + ": unknown entry \"" + line.kind + " " + line.key + "\"");
        const Entry& e = ENTRIES[i];
        if (seen[i])
            return Fail(where + ": \"" + line.kind + " " + line.key + "\" is listed twice");
        seen[i] = true;
        if (IsImage(e) && line.version == "-")
            return Fail(where + ": \"" + line.kind + " " + line.key + "\" needs a version text");
        if (!CheckVersionText(where, line.version))
            return false;
        Bytes data;
        if (!ReadFile(sourceDir + "/" + line.file, data))
            return false;
        if (data.size() != e.size)
            return Fail(where + ": " + line.file + " has " + std::to_string(data.size()) + " bytes, expected " +
                        std::to_string(e.size) + " for \"" + line.kind + " " + line.key + "\"");
        if (std::strcmp(e.kind, "loader") == 0 && ((data[2] << 8) | data[3]) != static_cast<int>(e.size - 4))
            return Fail(where + ": " + line.file + ": the header's length is not " + std::to_string(e.size - 4));
        if (std::strcmp(e.kind, "mcu") == 0)
        {
            for (int k = 0; k < 7; ++k)
                if (data[ID_OFFSETS[k]] != id[k])
                    return Fail(where + ": " + line.file + " carries another id code than K3XX_ID_CODE");
            if (data[RESET_VECTOR_OFFSET] == 0xFF && data[RESET_VECTOR_OFFSET + 1] == 0xFF &&
                data[RESET_VECTOR_OFFSET + 2] == 0xFF)
                return Fail(where + ": " + line.file + " leaves its reset vector erased");
        }
        versions[i] = line.version;
        contents[i].swap(data);
    }
    for (size_t i = 0; i < ENTRY_COUNT; ++i)
        if (!seen[i])
            return Fail(manifest + ": \"" + ENTRIES[i].kind + " " + ENTRIES[i].key + "\" is missing");
    for (size_t i = 0; i + 1 < ENTRY_COUNT; ++i)
        if (IsDsp(ENTRIES[i]) && IsDsp(ENTRIES[i + 1]) && std::strcmp(ENTRIES[i].key, ENTRIES[i + 1].key) == 0 &&
            versions[i] != versions[i + 1])
            return Fail(manifest + ": the two images of " + ENTRIES[i].key + " carry different versions");
    // Written only once all of them passed, so that a bad folder changes nothing.
    for (size_t i = 0; i < ENTRY_COUNT; ++i)
        if (!WriteFile(outDir + "/" + ENTRIES[i].file, contents[i].data(), contents[i].size()))
            return false;
    return true;
}

bool Generate(const std::string& outDir, const uint8_t id[7], std::vector<std::string>& versions)
{
    for (size_t i = 0; i < ENTRY_COUNT; ++i)
    {
        const Entry& e = ENTRIES[i];
        Bytes data = MakePlaceholder(e, i, id);
        if (!WriteFile(outDir + "/" + e.file, data.data(), data.size()))
            return false;
        versions[i] = e.version ? e.version : "-";
    }
    return true;
}

bool WriteManifest(const std::string& outDir, const std::vector<std::string>& versions, bool placeholders)
{
    std::ostringstream out;
    out << "# The firmware that this build carries: kind key file version.\n";
    if (placeholders)
        out << "# PLACEHOLDERS, not the maker's firmware: never load them into a real unit.\n";
    for (size_t i = 0; i < ENTRY_COUNT; ++i)
        out << ENTRIES[i].kind << ' ' << ENTRIES[i].key << ' ' << ENTRIES[i].file << ' ' << versions[i] << '\n';
    std::string text = out.str();
    return WriteFile(outDir + "/manifest.txt", text.data(), text.size());
}

std::string Quoted(const std::string& path)
{
    std::string text = "\"";
    for (char c : path)
    {
        if (c == '"' || c == '\\')
            text += '\\';
        text += c;
    }
    return text + "\"";
}

void Symbol(std::ostringstream& out, const std::string& name)
{
    out << "\t.globl " << name << "\n#ifdef __ELF__\n\t.hidden " << name << "\n\t.type " << name
        << ", @object\n#endif\n" << name << ":\n";
}

void EndSymbol(std::ostringstream& out, const std::string& name, uint32_t size)
{
    out << "#ifdef __ELF__\n\t.size " << name << ", . - " << name << "\n#endif\n";
    out << "\t.if . - " << name << " - " << size << "\n\t.error \"" << name << " is not " << size
        << " bytes long\"\n\t.endif\n";
}

// The version texts are wide-character strings: wchar_t is 32 bits on Linux, 16 on Windows.
void WideText(std::ostringstream& out, const std::string& text)
{
    out << "\tWCHAR_T ";
    for (unsigned char c : text)
        out << Hex(c) << ", ";
    out << "0\n";
}

bool WriteAssembler(const std::string& outDir, const std::vector<std::string>& versions, const uint8_t id[7])
{
    std::ostringstream out;
    out << "/* Generated by k3xx_gen_firmware: the carried firmware, read-only and contiguous. */\n";
    // The file goes through the C preprocessor, which tells an ELF target from a Windows one.
    out << "#if __SIZEOF_WCHAR_T__ == 2\n#define WCHAR_T .short\n#else\n#define WCHAR_T .long\n#endif\n";
    out << "#ifdef __ELF__\n\t.section .rodata\n#else\n\t.section .rdata,\"dr\"\n#endif\n";
    Bytes stage1;
    for (size_t i = 0; i < ENTRY_COUNT; ++i)
    {
        const Entry& e = ENTRIES[i];
        std::string path = outDir + "/" + e.file;
        if (!e.symbol)
        {
            if (!ReadFile(path, stage1))
                return false;
            continue;
        }
        out << "\t.balign 16\n";
        Symbol(out, e.symbol);
        out << "\t.incbin " << Quoted(path) << "\n";
        EndSymbol(out, e.symbol, e.size);
        if (e.versionSymbol)
        {
            out << "\t.balign 4\n";
            Symbol(out, e.versionSymbol);
            WideText(out, versions[i]);
            out << "#ifdef __ELF__\n\t.size " << e.versionSymbol << ", . - " << e.versionSymbol << "\n#endif\n";
        }
    }
    // ID check: F5h, the first ID address least significant byte first, the length, the code.
    Symbol(out, "ID_CHECK_COMMAND");
    out << "\t.byte 0xF5, 0xDF, 0xFF, 0x0F, 0x07";
    for (int k = 0; k < 7; ++k)
        out << ", " << Hex(id[k]);
    out << "\n";
    EndSymbol(out, "ID_CHECK_COMMAND", 12);
    // Download: FAh, the length least significant byte first, the low byte of the sum, the program.
    unsigned sum = 0;
    for (uint8_t b : stage1)
        sum += b;
    Symbol(out, "BOOT_DOWNLOAD_COMMAND");
    out << "\t.byte 0xFA, " << Hex(stage1.size() & 0xFF) << ", " << Hex((stage1.size() >> 8) & 0xFF) << ", "
        << Hex(sum & 0xFF) << "\n";
    out << "\t.incbin " << Quoted(outDir + "/boot_stage1.bin") << "\n";
    EndSymbol(out, "BOOT_DOWNLOAD_COMMAND", 169);
    out << "#ifdef __ELF__\n\t.section .note.GNU-stack,\"\",@progbits\n#endif\n";
    std::string text = out.str();
    return WriteFile(outDir + "/firmware_data.S", text.data(), text.size());
}

int Usage()
{
    std::fprintf(stderr, "usage: k3xx_gen_firmware generate <out dir> \"<id code>\"\n"
                         "       k3xx_gen_firmware import <real dir> <out dir> \"<id code>\"\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    std::string mode = argv[1];
    bool generate = mode == "generate" && argc == 4;
    bool import = mode == "import" && argc == 5;
    if (!generate && !import)
        return Usage();
    std::string outDir = argv[argc - 2];
    uint8_t id[7];
    if (!ParseIdCode(argv[argc - 1], id))
        return 1;
    // Without the assembler file the build cannot go on with data of an earlier run.
    std::remove((outDir + "/firmware_data.S").c_str());
    std::vector<std::string> versions(ENTRY_COUNT);
    bool ok = generate ? Generate(outDir, id, versions) : Import(argv[2], outDir, id, versions);
    if (!ok || !WriteManifest(outDir, versions, generate) || !WriteAssembler(outDir, versions, id))
        return 1;
    return 0;
}
