// Step 5: the options fitted to an H450 video module (mezzanine cards), which go into the
// hardware configuration word stamped into the main firmware.
#pragma once

#include "wizard/gui/UpgradeStep.h"

#include <cstdint>

class wxChoice;

class CSelectGX40BConfigStep : public CUpgradeStep
{
public:
    bool IsApplicable() override;
    wxWindow* CreatePanel(wxWindow* parent) override;
    int GetNextStep() override;
    bool IsPreviousEnabled() override;
    bool IsNextEnabled() override;

    wxDECLARE_DYNAMIC_CLASS(CSelectGX40BConfigStep);

private:
    wxChoice* m_mezzanine1 = nullptr;
    wxChoice* m_mezzanine2 = nullptr;
};

// Bits of the hardware configuration word.
const uint32_t CONFIG_KEPT_BITS = 0x000000FF;
const uint32_t CONFIG_H450S = 0x00000100;
const uint32_t CONFIG_J500 = 0x00010000;
const uint32_t CONFIG_H450P = 0x01000000;
const uint32_t CONFIG_H420 = 0x10000000;

// The word for an H450 with the given mezzanine cards over the kept bits of word; text gets
// the options for the log ("none" without any).
uint32_t H450ConfigWord(uint32_t word, bool isK310, bool h450p, bool j500, wxString& text);
