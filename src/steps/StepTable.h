// The wizard's fixed list of step classes, by step index.
#pragma once

#include <wx/arrstr.h>

wxArrayString GetStepClassNames();
