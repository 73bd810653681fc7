// The main MCU images: one per build string, stamped with the unit's hardware
// configuration word when handed out.
#pragma once

#include "firmware/UpgradeData.h"

#include <memory>
#include <vector>

const uint32_t CONFIG_WORD_NONE = 0xFFFFFFFF;

// The 40 bytes at the top of a main image (0FFFD8h to 0FFFFFh) hold the configuration word, the
// ID code and the reset vector: what a unit or a user stamps into an image, not its program.
const uint32_t MCU_IMAGE_TOP_BYTES = 40;

// What the bytes of a main image file tell of the unit it was made for. A main image is raw
// program memory with no name in it: only a file whose bytes below the top 40 equal a carried
// image's can be named by its build (and its version), and otherwise only the configuration word
// it holds tells something, the family of models whose carried images hold that word.
struct MainFileIdentity
{
    bool fromFile = false;         // a file replaces the carried image
    std::vector<wxString> sameAs;  // the builds whose carried image the file equals below its top
    // The version of those carried images, which the unit is to run once the file is in; empty
    // when the file equals none of them (or images of different versions).
    wxString version;
    uint32_t configWord = CONFIG_WORD_NONE; // the word the file itself holds
};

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

    // The file's image against the carried ones; fromFile false when no file was loaded.
    MainFileIdentity IdentifyFile() const;
    // The build strings of the carried images, in their order.
    static std::vector<wxString> CarriedBuilds();
    // The models whose carried images hold the configuration word, each once, in the order of the
    // carried images.
    static std::vector<wxString> ModelsHoldingConfigWord(uint32_t word);

private:
    const uint8_t* Stamp(const uint8_t* source);

    int m_index;
    uint32_t m_configWord;
    std::unique_ptr<uint8_t[]> m_fileImage;
    std::unique_ptr<uint8_t[]> m_stamped;
};
