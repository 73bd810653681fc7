#include "firmware/FirmwareData.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the DSP words are embedded little-endian and must read as host words"
#endif
// The generator writes each character in the width that the compiler gives wchar_t (.long or .short).
static_assert(sizeof(wchar_t) == 4 || sizeof(wchar_t) == 2, "the version texts are embedded as 16- or 32-bit characters");

extern "C" {
// The index is pasted into both names: K3XX_MCU(3) declares k3xx_mcu_image_3 and
// k3xx_mcu_version_3.
#define K3XX_MCU(i) extern const uint8_t k3xx_mcu_image_##i[]; extern const wchar_t k3xx_mcu_version_##i[];
K3XX_MCU(0) K3XX_MCU(1) K3XX_MCU(2) K3XX_MCU(3) K3XX_MCU(4)
K3XX_MCU(5) K3XX_MCU(6) K3XX_MCU(7) K3XX_MCU(8) K3XX_MCU(9)
#undef K3XX_MCU
extern const uint32_t k3xx_dsp_master_0[];
extern const uint32_t k3xx_dsp_master_1[];
extern const uint32_t k3xx_dsp_master_2[];
extern const uint32_t k3xx_dsp_master_3[];
extern const uint32_t k3xx_dsp_slave_2[];
extern const uint32_t k3xx_dsp_slave_3[];
extern const wchar_t k3xx_dsp_version_0[];
extern const wchar_t k3xx_dsp_version_1[];
extern const wchar_t k3xx_dsp_version_2[];
extern const wchar_t k3xx_dsp_version_3[];
}

// CUpgradeDataMCU::SelectImage compares the whole name, while GetVersionTable splits it at the
// first two underscores and merges equal neighbours into one cell. Keep the three-part form and
// keep rows of one model together.
const McuImageRecord MCU_IMAGES[MCU_IMAGE_COUNT] = {
    {L"K300_GX40B_DAB", k3xx_mcu_image_0, MCU_IMAGE_SIZE, k3xx_mcu_version_0},
    {L"K300_GX40B_XM", k3xx_mcu_image_1, MCU_IMAGE_SIZE, k3xx_mcu_version_1},
    {L"K310_GX40_DAB", k3xx_mcu_image_2, MCU_IMAGE_SIZE, k3xx_mcu_version_2},
    {L"K310_GX40_XM", k3xx_mcu_image_3, MCU_IMAGE_SIZE, k3xx_mcu_version_3},
    {L"K310_GX40B_DAB", k3xx_mcu_image_4, MCU_IMAGE_SIZE, k3xx_mcu_version_4},
    {L"K310_GX40B_XM", k3xx_mcu_image_5, MCU_IMAGE_SIZE, k3xx_mcu_version_5},
    {L"K330_GX40B_DAB", k3xx_mcu_image_6, MCU_IMAGE_SIZE, k3xx_mcu_version_6},
    {L"K330_GX40B_XM", k3xx_mcu_image_7, MCU_IMAGE_SIZE, k3xx_mcu_version_7},
    {L"K340_GX40B_DAB", k3xx_mcu_image_8, MCU_IMAGE_SIZE, k3xx_mcu_version_8},
    {L"K340_GX40B_XM", k3xx_mcu_image_9, MCU_IMAGE_SIZE, k3xx_mcu_version_9},
};

const DspImageRecord DSP_IMAGES[DSP_IMAGE_COUNT] = {
    {k3xx_dsp_master_0, nullptr, 242209, 0, {0.873, 0.127, 0.0}, 11000, k3xx_dsp_version_0, 0x40000, 0},
    {k3xx_dsp_master_1, nullptr, 242209, 0, {0.873, 0.127, 0.0}, 11000, k3xx_dsp_version_1, 0x40000, 0},
    {k3xx_dsp_master_2, k3xx_dsp_slave_2, 193561, 98107, {0.604, 0.355, 0.041}, 4000, k3xx_dsp_version_2, 0x40000,
     0x20000},
    {k3xx_dsp_master_3, k3xx_dsp_slave_3, 193561, 98107, {0.604, 0.355, 0.041}, 4000, k3xx_dsp_version_3, 0x40000,
     0x20000},
};

static_assert(DSP_LARGEST_CAPACITY >= 242209, "every carried DSP image fits the largest board");
