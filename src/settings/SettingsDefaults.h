// The 615 user settings that the loader keeps across a main firmware load, with the value a fresh
// unit holds for each: the value written back for a key the unit did not report.
#pragma once

#include <string>
#include <utility>
#include <vector>

const size_t SETTINGS_KEY_COUNT = 615;

// The 22 groups that the unit answers a group query for, in the order they are asked.
extern const char* const SETTINGS_GROUPS[22];

// Every key with its default, grouped as the unit groups them (not in key order).
const std::vector<std::pair<std::string, std::string>>& SettingsDefaults();
