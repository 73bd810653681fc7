// The DSP board's images: a master and, on some boards, a slave DSP image per
// audio board, as 32-bit words; replaceable by text files.
#pragma once

#include "firmware/UpgradeData.h"

#include <vector>

class CUpgradeDataDSP : public CUpgradeData
{
public:
    CUpgradeDataDSP();

    // Slot 0: master, 1: slave. The path "null" (any case) leaves the slot empty.
    bool LoadFromFile(const wxString& path, unsigned slot) override;
    // Forgets the images read from files: the carried images serve again.
    void DropFileImages();
    wxString GetVersion() const override;
    unsigned GetImageCount() const override;
    // Words, not bytes.
    uint32_t GetImageSize(unsigned index) const override;
    // Points to 32-bit words in host order.
    const void* GetImageData(unsigned index) override;

    bool SelectBoard(int audioBoard);
    // Why the images read from files cannot go into the selected board (an image larger than its
    // DSP keeps, a slave image for a board without a slave DSP), in English for the log; empty
    // when they fit, or when no file or no board is chosen.
    wxString BoardMisfit() const;
    // Bit 0: the master image is sent, bit 1: the slave image.
    uint8_t GetImageMask() const;
    // Three gauge shares, nullptr without an image.
    const double* GetProgressWeights() const;
    uint32_t GetProgramTime() const;

    static wxString GetVersionTable();

private:
    int m_index;
    uint32_t m_fileWords[2];
    std::vector<uint32_t> m_fileImages[2];
};
