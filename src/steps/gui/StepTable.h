// The wizard's fixed list of step classes, by step index.
#pragma once

#include <wx/arrstr.h>

// Positions in the step list, for steps that jump to another step by its index.
enum
{
    STEP_WELCOME = 0,
    STEP_COM_PORT = 1,
    STEP_DETECT = 2,
    STEP_NOT_FOUND = 3,
    STEP_SELECT_HARDWARE = 4,
    STEP_SELECT_GX40B_CONFIG = 5,
    STEP_SELECT_UPGRADE = 6,
    STEP_UPGRADE_MCU = 7,
    STEP_UPGRADE_DSP = 8,
    STEP_UPGRADE_GX40 = 9,
    STEP_UPGRADE_GX40B = 10,
    STEP_SETTINGS_FILE = 11,
    STEP_FINISHED = 12
};

wxArrayString GetStepClassNames();
