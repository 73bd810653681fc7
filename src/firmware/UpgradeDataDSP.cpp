/*
 * Chooses which DSP images are sent and describes them: count, sizes, data, mask, progress weights
 * and program time. Images come either from files, one slot each for master and slave, or from the
 * carried record of the board set by SelectBoard. The getters for count, size, data, mask and
 * weights test the file word counts first, so a single loaded file sets aside both carried images.
 * They must keep the same order of tests, or a size would be paired with another image's data.
 */
#include "firmware/UpgradeDataDSP.h"

#include "firmware/DspTextReader.h"
#include "firmware/FirmwareData.h"
#include "common/BuildInfo.h"

namespace
{

// The three shares in each table add up to 1.
const double TWO_FILE_WEIGHTS[3] = {0.5, 0.4, 0.1};
const double ONE_FILE_WEIGHTS[3] = {0.9, 0.1, 0.0};
const uint32_t DEFAULT_PROGRAM_TIME = 30000;

} // namespace

CUpgradeDataDSP::CUpgradeDataDSP() : m_index(-1), m_fileWords{0, 0}
{
}

bool CUpgradeDataDSP::LoadFromFile(const wxString& path, unsigned slot)
{
    m_problem.clear();
    if (slot > 1)
    {
        m_problem.reason = UserText("it is not a DSP image file.");
        return false;
    }
    if (path.Lower() == "null")
        return true;
    // No board need be selected yet, so the reader gets one limit for all; BoardMisfit compares
    // the words with the selected board's own capacities.
    CDspTextReader reader(DSP_LARGEST_CAPACITY);
    if (!ReadTextLines(path, CDspTextReader::MAX_LINE,
                       [&reader](const std::string& line) { return reader.ReadLine(line); }, m_problem))
    {
        if (m_problem.empty())
            m_problem = reader.Problem();
        return false;
    }
    // A named file without a single word is not an image; "null" is the way to leave a slot out.
    if (reader.Words().empty())
    {
        m_problem.reason = UserText("it is not a DSP image file.");
        return false;
    }
    // Words and count change together, so a failed file never leaves a slot whose
    // count does not match its array.
    m_fileImages[slot].swap(reader.Words());
    m_fileWords[slot] = static_cast<uint32_t>(m_fileImages[slot].size());
    return true;
}

void CUpgradeDataDSP::DropFileImages()
{
    // The zero counts are what switch the getters back to the carried images; the selected board
    // stays.
    for (unsigned slot = 0; slot < 2; ++slot)
    {
        m_fileImages[slot].clear();
        m_fileWords[slot] = 0;
    }
}

wxString CUpgradeDataDSP::GetVersion() const
{
    return m_index < 0 ? wxString() : wxString(DSP_IMAGES[m_index].version);
}

unsigned CUpgradeDataDSP::GetImageCount() const
{
    if (m_fileWords[0] != 0)
        return m_fileWords[1] != 0 ? 2 : 1;
    // With only a slave file there is one image, and index 0 then yields the slave in GetImageSize
    // and GetImageData. GetImageMask returns 2 in that case, which tells it from a lone master.
    if (m_fileWords[1] != 0)
        return 1;
    if (m_index < 0)
        return 0;
    return DSP_IMAGES[m_index].slave ? 2 : 1;
}

uint32_t CUpgradeDataDSP::GetImageSize(unsigned index) const
{
    if (m_fileWords[0] != 0)
        return index < 2 ? m_fileWords[index] : 0;
    if (m_fileWords[1] != 0)
        return m_fileWords[1];
    if (m_index < 0)
        return 0;
    if (index == 0)
        return DSP_IMAGES[m_index].masterWords;
    return index == 1 ? DSP_IMAGES[m_index].slaveWords : 0;
}

// The pointer is borrowed. One into a file image is no longer valid once that slot is loaded anew
// or DropFileImages is called.
const void* CUpgradeDataDSP::GetImageData(unsigned index)
{
    if (m_fileWords[0] != 0)
        return index < 2 && m_fileWords[index] != 0 ? m_fileImages[index].data() : nullptr;
    if (m_fileWords[1] != 0)
        return m_fileImages[1].data();
    if (m_index < 0)
        return nullptr;
    if (index == 0)
        return DSP_IMAGES[m_index].master;
    return index == 1 ? DSP_IMAGES[m_index].slave : nullptr;
}

bool CUpgradeDataDSP::SelectBoard(int audioBoard)
{
    if (audioBoard >= DSP_IMAGE_COUNT)
        return false;
    // Keeps m_index at -1 or at a valid index into DSP_IMAGES, so the getters need only test for a
    // negative value. A number that is too high was refused above and leaves the earlier selection
    // in place.
    m_index = audioBoard < 0 ? -1 : audioBoard;
    return true;
}

wxString CUpgradeDataDSP::BoardMisfit() const
{
    if (m_index < 0 || (m_fileWords[0] == 0 && m_fileWords[1] == 0))
        return wxString();
    const DspImageRecord& board = DSP_IMAGES[m_index];
    const wxString name = GetAudioBoardName(m_index);
    // Tested ahead of the capacities, because a capacity of 0 would otherwise be reported as an
    // image that is too large.
    if (m_fileWords[1] != 0 && board.slaveCapacity == 0)
        return wxString::Format("the %s board has no slave DSP for the slave image of %u words", name,
                                static_cast<unsigned>(m_fileWords[1]));
    const uint32_t capacity[2] = {board.masterCapacity, board.slaveCapacity};
    const char* const which[2] = {"master", "slave"};
    // An empty slot has 0 words and so passes. If both images are too large, the master is the one
    // reported.
    for (unsigned slot = 0; slot < 2; ++slot)
        if (m_fileWords[slot] > capacity[slot])
            return wxString::Format("the %s image of %u words does not fit the %s board's %s DSP (%u words)", which[slot],
                                    static_cast<unsigned>(m_fileWords[slot]), name, which[slot],
                                    static_cast<unsigned>(capacity[slot]));
    return wxString();
}

uint8_t CUpgradeDataDSP::GetImageMask() const
{
    if (m_fileWords[0] != 0)
        return m_fileWords[1] != 0 ? 3 : 1;
    if (m_fileWords[1] != 0)
        return 2;
    // One bit per carried image: a count of 2 gives (1 << 2) - 1 = 3, 1 gives 1, and 0 (no board)
    // gives 0.
    return static_cast<uint8_t>((1u << GetImageCount()) - 1);
}

const double* CUpgradeDataDSP::GetProgressWeights() const
{
    if (m_fileWords[0] != 0)
        return m_fileWords[1] != 0 ? TWO_FILE_WEIGHTS : ONE_FILE_WEIGHTS;
    if (m_fileWords[1] != 0)
        return ONE_FILE_WEIGHTS;
    if (m_index < 0)
        return nullptr;
    return DSP_IMAGES[m_index].weights;
}

uint32_t CUpgradeDataDSP::GetProgramTime() const
{
    // Follows the board alone; images read from files do not change it.
    return m_index < 0 ? DEFAULT_PROGRAM_TIME : DSP_IMAGES[m_index].programTime;
}

wxString CUpgradeDataDSP::GetVersionTable()
{
    wxString html = "<table border=\"1\"><tr><td colspan=\"2\"><b>DSP Versions</b></td></tr>"
                    "<tr><td><b>DSP</b></td><td><b>Version</b></td></tr>";
    // The loop index serves both as board number and as index into DSP_IMAGES, so the records must
    // stay in the order of the board numbers or versions appear under the wrong name.
    for (int i = 0; i < DSP_IMAGE_COUNT; ++i)
        html += "<tr><td>" + GetAudioBoardName(i) + "</td><td>" + wxString(DSP_IMAGES[i].version) + "</td></tr>";
    return html + "</table>";
}
