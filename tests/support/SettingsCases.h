// Generated units for the property tests of the settings path: a table of values the unit holds
// (any byte but CR and LF, accented text, from empty to the longest line a snapshot keeps), the
// extra lines of its answer (bare keys, keys outside the table), and how it paces and frames that
// answer. Every case comes from one seed, so that a failure names the seed that plays it again:
//   K3XX_PROPERTY_SEED=<seed> K3XX_PROPERTY_CASES=1 <test program> --gtest_filter=...
// K3XX_PROPERTY_CASES sets how many cases a run plays (the soak script plays many more).
#pragma once

#include "settings/SettingsDefaults.h"
#include "settings/UnitSettings.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace settingscases
{
// The first seed and the number of cases of a run: from the environment, else the defaults given.
inline uint64_t FirstSeed(uint64_t fallback)
{
    const char* text = std::getenv("K3XX_PROPERTY_SEED");
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}
inline int CaseCount(int fallback)
{
    const char* text = std::getenv("K3XX_PROPERTY_CASES");
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// Accented text as a user types it into a name (UTF-8 bytes).
const char* const TEXTS[] = {"Caf\xC3\xA9", "Salle \xC3\xA0 manger", "K\xC3\xBC" "che", "\xC3\x89tage",
                             "Living Room", "Kino", "Se\xC3\xB1or", "A=B", ""};

struct UnitTable
{
    // The keys of the 615 with the values the unit holds (defaults where the case sets none); a key
    // the unit answers with a bare line is not among them.
    std::map<std::string, std::string> values;
    // What the unit's settings file holds besides: bare key lines and keys outside the table.
    std::vector<std::string> extraLines;
    // Keys given a value of the case's own.
    size_t customCount = 0;
};

// The unit takes a command line ending in "?" for a query, so no set command can give it a value
// that ends so: the cases hold none (docs/reliability.md tells what the loader makes of one).
inline std::string NoQueryEnd(std::string value)
{
    if (!value.empty() && value.back() == '?')
        value.back() = '!';
    return value;
}

// One value: empty, short text, accented text, raw bytes (all but CR and LF), or a long one up to
// the longest a setting line may be for key.
inline std::string RandomValue(std::mt19937_64& random, const std::string& key)
{
    const size_t longest = SETTINGS_LINE_MAX - key.size() - 1;
    std::uniform_int_distribution<int> kind(0, 99);
    const int k = kind(random);
    std::string value;
    if (k < 10)
        return value;
    if (k < 45)
    {
        std::uniform_int_distribution<int> printable(0x20, 0x7E);
        std::uniform_int_distribution<int> length(1, 16);
        for (int i = length(random); i > 0; --i)
            value.push_back(static_cast<char>(printable(random)));
        return NoQueryEnd(value);
    }
    if (k < 65)
        return TEXTS[std::uniform_int_distribution<size_t>(0, std::size(TEXTS) - 1)(random)];
    std::uniform_int_distribution<int> byte(0, 255);
    size_t length = std::uniform_int_distribution<size_t>(1, 40)(random);
    if (k >= 97)
        length = std::uniform_int_distribution<size_t>(longest / 2, longest)(random);
    while (value.size() < length)
    {
        const int b = byte(random);
        if (b != '\r' && b != '\n')
            value.push_back(static_cast<char>(b));
    }
    return NoQueryEnd(value);
}

inline UnitTable RandomTable(std::mt19937_64& random)
{
    UnitTable table;
    std::bernoulli_distribution custom(std::uniform_real_distribution<double>(0.05, 0.9)(random));
    for (const auto& entry : SettingsDefaults())
    {
        table.values[entry.first] = entry.second;
        // Firmware before v1.37 rewrites this one on the way in; the cases play later firmware,
        // and the rule has tests of its own.
        if (entry.first != "Source10.VideoFormat" && custom(random))
        {
            table.values[entry.first] = RandomValue(random, entry.first);
            ++table.customCount;
        }
    }
    // A bare key line takes the place of that setting's line in the unit's answer: the unit then
    // holds no value the loader could keep for it.
    std::bernoulli_distribution extra(0.4);
    for (const char* bare : {"Main.Bass", "Zone2.Volume"})
    {
        if (!extra(random))
            continue;
        table.values.erase(bare);
        table.extraLines.push_back(bare);
    }
    if (extra(random))
        table.extraLines.push_back("Main.Secret=1");
    if (extra(random))
        table.extraLines.push_back("Preset9.Name=Nine");
    return table;
}

// How the unit answers: options of k3xx-sim.
struct UnitManner
{
    int answerLineMs = 0; // a pause after each line of a group answer
    int groupPauseMs = 0; // a pause before each group's answer
    int statusEveryMs = 0; // 0: no status lines
    bool echo = false;     // the firmware repeats each command line
    const char* lineEnd = "cr";
    // A unit busy now and then before it echoes a setting, past the loader's wait for the echo.
    int echoPauseMs = 0;
    int echoPauseEvery = 1;

    std::vector<std::string> SimArgs() const
    {
        std::vector<std::string> args = {"--answer-line-ms", std::to_string(answerLineMs), "--group-pause-ms",
                                         std::to_string(groupPauseMs), "--line-end", lineEnd};
        if (statusEveryMs > 0)
            args.insert(args.end(), {"--status-every", std::to_string(statusEveryMs)});
        if (echo)
            args.push_back("--echo");
        if (echoPauseMs > 0)
            args.insert(args.end(), {"--echo-pause-ms", std::to_string(echoPauseMs), "--echo-pause-every",
                                     std::to_string(echoPauseEvery)});
        return args;
    }
};

// Pacing well inside the unit's manner: a unit answers within a second of the last line (the
// retrieval's end rule), however slowly it sends its 615 lines in all.
inline UnitManner RandomManner(std::mt19937_64& random)
{
    UnitManner manner;
    std::uniform_int_distribution<int> percent(0, 99);
    const int pace = percent(random);
    manner.answerLineMs = pace < 70 ? 0 : pace < 90 ? std::uniform_int_distribution<int>(1, 3)(random)
                                                    : std::uniform_int_distribution<int>(5, 12)(random);
    const int pause = percent(random);
    manner.groupPauseMs = pause < 60 ? 0 : pause < 90 ? std::uniform_int_distribution<int>(10, 100)(random)
                                                      : std::uniform_int_distribution<int>(100, 500)(random);
    manner.statusEveryMs = percent(random) < 30 ? std::uniform_int_distribution<int>(200, 1500)(random) : 0;
    manner.echo = percent(random) < 25;
    const char* const ends[] = {"cr", "cr", "lf", "crlf"};
    manner.lineEnd = ends[std::uniform_int_distribution<int>(0, 3)(random)];
    if (percent(random) < 25)
    {
        manner.echoPauseMs = std::uniform_int_distribution<int>(55, 150)(random);
        manner.echoPauseEvery = std::uniform_int_distribution<int>(20, 200)(random);
    }
    return manner;
}

// The unit's settings file for k3xx-sim --settings-file: one line per setting, then the extra lines.
inline std::string SettingsFileText(const UnitTable& table)
{
    std::string text;
    for (const auto& entry : table.values)
        text += entry.first + "=" + entry.second + "\n";
    for (const std::string& line : table.extraLines)
        text += line + "\n";
    return text;
}

// The keys whose value in have differs from the table's, with both values escaped for a message.
inline std::string Escaped(const std::string& bytes)
{
    static const char* const HEX = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes)
    {
        if (c >= 0x20 && c < 0x7F && c != '\\')
            text.push_back(static_cast<char>(c));
        else
            text += std::string("\\x") + HEX[c >> 4] + HEX[c & 15];
    }
    return text;
}

inline std::vector<std::string> Differences(const std::map<std::string, std::string>& expected,
                                            const std::map<std::string, std::string>& have)
{
    std::vector<std::string> keys;
    for (const auto& entry : expected)
    {
        const auto found = have.find(entry.first);
        if (found == have.end() || found->second != entry.second)
            keys.push_back(entry.first + ": held \"" + Escaped(entry.second) + "\", now " +
                           (found == have.end() ? std::string("absent") : "\"" + Escaped(found->second) + "\""));
    }
    return keys;
}
} // namespace settingscases
