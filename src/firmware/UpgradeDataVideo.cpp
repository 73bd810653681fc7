#include "firmware/UpgradeDataVideo.h"

#include "firmware/FirmwareData.h"

#include <wx/ffile.h>
#include <wx/log.h>

#include <algorithm>
#include <new>

namespace
{

// 0x800000 - 0x100000 = 0x700000, which is GX40B_IMAGE_SIZE: the part sent reaches exactly to the
// end of the flash.
const uint32_t GX40B_FLASH_SIZE = 0x800000;
// The part of the GX40B flash that the loader sends.
const uint32_t GX40B_IMAGE_START = 0x100000;

} // namespace

bool CUpgradeDataGX40::LoadFromFile(const wxString& path, unsigned slot)
{
    m_problem.clear();
    m_problem.reason = UserText("an H400 image must be exactly 524288 bytes long.");
    if (slot != 0)
        return false;
    wxLogNull quiet; // the reason goes to the caller, not to a message box of the file layer
    wxFFile file(path, "rb");
    if (!file.IsOpened() || file.Length() != static_cast<wxFileOffset>(GX40_IMAGE_SIZE))
        return false;
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[GX40_IMAGE_SIZE]);
    if (!image)
        return false;
    // The file may have changed since its length was taken: it must still hold
    // exactly one image.
    char extra;
    if (file.Read(image.get(), GX40_IMAGE_SIZE) != GX40_IMAGE_SIZE || file.Read(&extra, 1) != 0 || file.Error())
        return false;
    m_fileImage = std::move(image);
    m_problem.clear();
    return true;
}

wxString CUpgradeDataGX40::GetVersion() const
{
    return m_fileImage ? wxString("Unknown") : wxString(GX40_VERSION);
}

unsigned CUpgradeDataGX40::GetImageCount() const
{
    return 1;
}

uint32_t CUpgradeDataGX40::GetImageSize(unsigned) const
{
    // One size fits both sources, as LoadFromFile accepts no other length.
    return GX40_IMAGE_SIZE;
}

const void* CUpgradeDataGX40::GetImageData(unsigned)
{
    return m_fileImage ? m_fileImage.get() : GX40_IMAGE;
}

wxString CUpgradeDataGX40::GetVersionCell()
{
    return "<td>" + wxString(GX40_VERSION) + "</td>";
}

bool CUpgradeDataGX40B::LoadFromFile(const wxString& path, unsigned slot)
{
    m_problem.clear();
    const CUserText elsewhere = UserText("it is not an S-record file of the H450 flash (addresses 0 to 0x7FFFFF).");
    if (slot != 0)
    {
        m_problem.reason = elsewhere;
        return false;
    }
    static const MemoryRegion FLASH = {0, GX40B_FLASH_SIZE};
    std::unique_ptr<uint8_t[]> image = ReadSRecordImage(path, FLASH, elsewhere, m_problem);
    if (!image)
        return false;
    // Records only below the part we send would leave nothing to load but erased flash.
    const uint8_t* sent = image.get() + GX40B_IMAGE_START;
    if (std::all_of(sent, sent + GX40B_IMAGE_SIZE, [](uint8_t b) { return b == 0xFF; }))
    {
        m_problem.reason = elsewhere;
        return false;
    }
    m_fileImage = std::move(image);
    return true;
}

wxString CUpgradeDataGX40B::GetVersion() const
{
    return m_fileImage ? wxString("Unknown") : wxString(GX40B_VERSION);
}

unsigned CUpgradeDataGX40B::GetImageCount() const
{
    return 1;
}

uint32_t CUpgradeDataGX40B::GetImageSize(unsigned) const
{
    return GX40B_IMAGE_SIZE;
}

const void* CUpgradeDataGX40B::GetImageData(unsigned)
{
    // The file image covers the flash from address 0 and needs the offset; the carried image
    // already begins with the part that is sent.
    return m_fileImage ? m_fileImage.get() + GX40B_IMAGE_START : GX40B_IMAGE;
}

wxString CUpgradeDataGX40B::GetVersionCell()
{
    return "<td>" + wxString(GX40B_VERSION) + "</td>";
}
