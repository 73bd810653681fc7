// The unit's user settings: as a fresh unit holds them (615 keys in 22 groups), and as a
// settings file gives them.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A setting as the unit holds it: its value (any bytes but CR and LF), or none when the unit
// sends the setting as a bare line without "=", as one firmware does.
using SettingValue = std::optional<std::string>;
using SettingStore = std::map<std::string, SettingValue>;

SettingStore DefaultSettings();

// The line the unit sends for a setting: key=value, or the bare key.
std::string SettingLine(const std::string& key, const SettingValue& value);

// A settings file: lines end at LF, and a CR right before the LF is dropped. Each line is
// key=value (the value is every byte after the first "="), or a bare line without "=". Empty
// lines are skipped. False, with the reason in problem, for a file that cannot be read, a CR
// inside a line, or a line "=value" without a key.
bool ReadSettingsFile(const std::string& path, std::vector<std::pair<std::string, SettingValue>>& lines,
                      std::string& problem);
