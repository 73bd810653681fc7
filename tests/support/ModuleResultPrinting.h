// A module's result in a failed expectation: its name, not its bytes.
#pragma once

#include "loaders/ModuleResults.h"

#include <ostream>

inline void PrintTo(ModuleResult result, std::ostream* out)
{
    *out << (result == ModuleResult::None ? "None" : ModuleResultText(result));
}
