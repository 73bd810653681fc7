#include "firmware/UpgradeDataMCU.h"

#include "firmware/FirmwareData.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{

// The configuration word sits 40 bytes below the top of memory (address 0FFFD8h), the first of
// the top bytes.
const uint32_t CONFIG_WORD_FROM_END = MCU_IMAGE_TOP_BYTES;
// 0xD0000 + 0x30000 = 0x100000, so the image ends at the top of memory, and an offset counted back
// from its end lands on the right address: 0x100000 - 40 = 0xFFFD8.
const MemoryRegion MAIN_MEMORY = {0xD0000, MCU_IMAGE_SIZE};

// The MCU's fixed vector table at the top of memory. The reset vector (three bytes at 0FFFFCh)
// is where the unit starts: all FFh is erased flash, which the unit cannot start from. The seven
// bytes of the ID code sit in the table at 0FFFDFh, 0FFFE3h, ... 0FFFFBh; the boot program lets
// only who sends them reprogram the flash, so an image with another ID code leaves a unit that
// this loader cannot bring back through the boot program.
const uint32_t RESET_VECTOR_OFFSET = 0x2FFFC;
const uint32_t RESET_VECTOR_BYTES = 3;
const uint32_t ID_CODE_OFFSETS[7] = {0x2FFDF, 0x2FFE3, 0x2FFEB, 0x2FFEF, 0x2FFF3, 0x2FFF7, 0x2FFFB};
// The ID code in the boot program's command: after F5h, the three address bytes and the length.
const size_t ID_CODE_IN_COMMAND = 5;

CUserText MissingVectorTable(const uint8_t* image)
{
    bool erased = true;
    for (uint32_t i = 0; i < RESET_VECTOR_BYTES; ++i)
        erased = erased && image[RESET_VECTOR_OFFSET + i] == 0xFF;
    if (erased)
        return UserText("it leaves the reset vector (0xFFFFC to 0xFFFFE) erased: the unit could not start.");
    for (int i = 0; i < 7; ++i)
        if (image[ID_CODE_OFFSETS[i]] != ID_CHECK_COMMAND[ID_CODE_IN_COMMAND + i])
            return UserText("its ID code (0xFFFDF to 0xFFFFB) is not the one this loader sends: a unit loaded with "
                            "it could not be brought back through its boot program.");
    return CUserText();
}

wxString VideoDisplayText(const wxString& video)
{
    if (video == "GX20")
        return "K200/K230/K240";
    if (video == "K1XX")
        return "K210/K220";
    if (video == "GX40")
        return "H400";
    if (video == "GX40B")
        return "H450";
    if (video == "VXP")
        return "H500";
    // Names without a translation pass through, among them the "H420/H450" that GetVersionTable
    // puts in itself.
    return video;
}

uint32_t WordAt(const uint8_t* image, uint32_t size)
{
    const uint8_t* word = image + size - CONFIG_WORD_FROM_END;
    return (uint32_t(word[0]) << 24) | (uint32_t(word[1]) << 16) | (uint32_t(word[2]) << 8) | uint32_t(word[3]);
}

// Equal program: the top bytes are left out, as they hold what is stamped into an image (the
// configuration word, which the loader stamps with the unit's own; the ID code; the reset vector)
// rather than what tells one build from another.
bool SameBelowTop(const uint8_t* a, const uint8_t* b, uint32_t size)
{
    return size >= MCU_IMAGE_TOP_BYTES && std::memcmp(a, b, size - MCU_IMAGE_TOP_BYTES) == 0;
}

wxString SpanCell(size_t rows, const wxString& text)
{
    return wxString::Format("<td rowspan=\"%u\">", static_cast<unsigned>(rows)) + text + "</td>";
}

} // namespace

CUpgradeDataMCU::CUpgradeDataMCU() : m_index(-1), m_configWord(CONFIG_WORD_NONE)
{
}

bool CUpgradeDataMCU::LoadFromFile(const wxString& path, unsigned slot)
{
    m_problem.clear();
    const CUserText elsewhere =
        UserText("it is not an S-record file of the main firmware (addresses 0xD0000 to 0xFFFFF).");
    if (slot != 0)
    {
        m_problem.reason = elsewhere;
        return false;
    }
    std::unique_ptr<uint8_t[]> image = ReadSRecordImage(path, MAIN_MEMORY, elsewhere, m_problem);
    if (!image)
        return false;
    m_problem.reason = MissingVectorTable(image.get());
    if (!m_problem.empty())
        return false;
    m_fileImage = std::move(image);
    return true;
}

wxString CUpgradeDataMCU::GetVersion() const
{
    if (m_fileImage)
        return "Unknown";
    if (m_index < 0)
        return wxString();
    return MCU_IMAGES[m_index].version;
}

unsigned CUpgradeDataMCU::GetImageCount() const
{
    // The count is 1 even when nothing is selected; a size of 0 and a null pointer then show that
    // there is no image.
    return 1;
}

uint32_t CUpgradeDataMCU::GetImageSize(unsigned index) const
{
    if (index != 0)
        return 0;
    if (m_fileImage)
        return MCU_IMAGE_SIZE;
    if (m_index < 0)
        return 0;
    return MCU_IMAGES[m_index].size;
}

const void* CUpgradeDataMCU::GetImageData(unsigned index)
{
    if (index != 0)
        return nullptr;
    if (m_fileImage)
        return Stamp(m_fileImage.get());
    if (m_index < 0)
        return nullptr;
    return Stamp(MCU_IMAGES[m_index].data);
}

// The carried image is read-only: the word goes into a copy.
const uint8_t* CUpgradeDataMCU::Stamp(const uint8_t* source)
{
    // CONFIG_WORD_NONE is the initial value and means that no word was set: the source goes out as
    // it is, without a copy.
    if (m_configWord == CONFIG_WORD_NONE)
        return source;
    // GetImageSize prefers the file image just as GetImageData does, so the size belongs to the
    // source passed in.
    uint32_t size = GetImageSize(0);
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size]);
    if (!copy)
        return source;
    std::memcpy(copy.get(), source, size);
    uint8_t* word = copy.get() + size - CONFIG_WORD_FROM_END;
    // Stored most significant byte first by shifts, whatever the host's byte order: 0x12345678
    // becomes 12 34 56 78.
    word[0] = static_cast<uint8_t>(m_configWord >> 24);
    word[1] = static_cast<uint8_t>(m_configWord >> 16);
    word[2] = static_cast<uint8_t>(m_configWord >> 8);
    word[3] = static_cast<uint8_t>(m_configWord);
    // This frees the copy of the previous call. The source is the file image or the carried one,
    // never an older copy.
    m_stamped = std::move(copy);
    return m_stamped.get();
}

bool CUpgradeDataMCU::SelectImage(const wxString& build)
{
    for (int i = 0; i < MCU_IMAGE_COUNT; ++i)
    {
        // The match is exact, including case. An unknown build string leaves the earlier selection
        // in force.
        if (build == MCU_IMAGES[i].name)
        {
            m_index = i;
            return true;
        }
    }
    return false;
}

bool CUpgradeDataMCU::SetConfigWord(uint32_t word)
{
    m_configWord = word;
    return true;
}

wxString CUpgradeDataMCU::GetVersionTable()
{
    wxString model[MCU_IMAGE_COUNT];
    wxString video[MCU_IMAGE_COUNT];
    wxString tuner[MCU_IMAGE_COUNT];
    for (int i = 0; i < MCU_IMAGE_COUNT; ++i)
    {
        // K310_GX40B_DAB splits into model K310, video GX40B and tuner DAB.
        wxString name = MCU_IMAGES[i].name;
        model[i] = name.BeforeFirst('_');
        wxString rest = name.AfterFirst('_');
        video[i] = rest.BeforeFirst('_');
        tuner[i] = rest.AfterFirst('_');
        // Changing the text before the rows are compared also separates these two rows from the
        // GX40B rows of K330 that follow; otherwise they would share one cell.
        if (video[i] == "GX40B" && model[i] == "K310")
            video[i] = "H420/H450";
    }
    wxString html = "<table border=\"1\"><tr><td colspan=\"4\"><b>MCU Versions</b></td></tr>"
                    "<tr><td><b>Model</b></td><td><b>Video</b></td><td><b>Tuner</b></td><td><b>Version</b></td></tr>";
    for (int i = 0; i < MCU_IMAGE_COUNT; ++i)
    {
        html += "<tr>";
        // Only the first row of a run writes the cell, with a rowspan over the whole run. The
        // later rows must leave it out, or their columns would shift.
        if (i == 0 || model[i] != model[i - 1])
        {
            int run = i;
            while (run < MCU_IMAGE_COUNT && model[run] == model[i])
                ++run;
            html += SpanCell(run - i, model[i]);
        }
        // Video runs are counted without regard to the model, so the four GX40B rows of K330 and
        // K340 share one cell.
        if (i == 0 || video[i] != video[i - 1])
        {
            int run = i;
            while (run < MCU_IMAGE_COUNT && video[run] == video[i])
                ++run;
            html += SpanCell(run - i, VideoDisplayText(video[i]));
        }
        html += "<td>" + tuner[i] + "</td><td>" + wxString(MCU_IMAGES[i].version) + "</td></tr>";
    }
    return html + "</table>";
}

MainFileIdentity CUpgradeDataMCU::IdentifyFile() const
{
    MainFileIdentity identity;
    if (!m_fileImage)
        return identity;
    identity.fromFile = true;
    identity.configWord = WordAt(m_fileImage.get(), MCU_IMAGE_SIZE);
    bool versionsAgree = true;
    for (const McuImageRecord& carried : MCU_IMAGES)
    {
        if (carried.size != MCU_IMAGE_SIZE || !SameBelowTop(m_fileImage.get(), carried.data, MCU_IMAGE_SIZE))
            continue;
        if (!identity.sameAs.empty() && identity.version != carried.version)
            versionsAgree = false;
        identity.sameAs.push_back(carried.name);
        identity.version = carried.version;
    }
    if (!versionsAgree)
        identity.version.clear();
    return identity;
}

std::vector<wxString> CUpgradeDataMCU::ModelsHoldingConfigWord(uint32_t word)
{
    std::vector<wxString> models;
    for (const McuImageRecord& carried : MCU_IMAGES)
    {
        if (carried.size < CONFIG_WORD_FROM_END || WordAt(carried.data, carried.size) != word)
            continue;
        const wxString model = wxString(carried.name).BeforeFirst('_');
        if (std::find(models.begin(), models.end(), model) == models.end())
            models.push_back(model);
    }
    return models;
}

std::vector<wxString> CUpgradeDataMCU::CarriedBuilds()
{
    std::vector<wxString> builds;
    for (const McuImageRecord& carried : MCU_IMAGES)
        builds.push_back(carried.name);
    return builds;
}
