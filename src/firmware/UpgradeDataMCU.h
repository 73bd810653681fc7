// The main MCU images: one per build string, stamped with the unit's hardware
// configuration word when handed out.
#pragma once

#include "firmware/UpgradeData.h"

#include <memory>

const uint32_t CONFIG_WORD_NONE = 0xFFFFFFFF;

class CUpgradeDataMCU : public CUpgradeData
{
public:
    CUpgradeDataMCU();

    bool LoadFromFile(const wxString& path, unsigned slot) override;
    wxString GetVersion() const override;
    unsigned GetImageCount() const override;
    uint32_t GetImageSize(unsigned index) const override;
    // The stamped copy stays valid until the next call.
    const void* GetImageData(unsigned index) override;

    bool SelectImage(const wxString& build);
    bool SetConfigWord(uint32_t word);

    static wxString GetVersionTable();

private:
    const uint8_t* Stamp(const uint8_t* source);

    int m_index;
    uint32_t m_configWord;
    std::unique_ptr<uint8_t[]> m_fileImage;
    std::unique_ptr<uint8_t[]> m_stamped;
};
