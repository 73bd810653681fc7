// The two video boards' images: GX40 (H400) as one raw flash image, GX40B (H450)
// from device address 0x100000 on.
#pragma once

#include "firmware/UpgradeData.h"

#include <memory>

class CUpgradeDataGX40 : public CUpgradeData
{
public:
    // A raw file of exactly the flash's size.
    bool LoadFromFile(const wxString& path, unsigned slot) override;
    wxString GetVersion() const override;
    unsigned GetImageCount() const override;
    uint32_t GetImageSize(unsigned index) const override;
    const void* GetImageData(unsigned index) override;

    static wxString GetVersionCell();

private:
    std::unique_ptr<uint8_t[]> m_fileImage;
};

class CUpgradeDataGX40B : public CUpgradeData
{
public:
    // S-records over the board's whole 8 MiB flash; the first MiB is never sent.
    bool LoadFromFile(const wxString& path, unsigned slot) override;
    wxString GetVersion() const override;
    unsigned GetImageCount() const override;
    uint32_t GetImageSize(unsigned index) const override;
    const void* GetImageData(unsigned index) override;

    static wxString GetVersionCell();

private:
    std::unique_ptr<uint8_t[]> m_fileImage;
};
