// The unit's user settings as a fresh unit holds them: 615 keys in 22 groups.
#pragma once
#include <map>
#include <string>

std::map<std::string, std::string> DefaultSettings();
