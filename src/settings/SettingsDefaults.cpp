// The defaults of the unit's user settings. The presets repeat most of the main zone's settings
// under their own names, and the sources share one grid of columns, so the table is built from
// these parts once; the group sizes are checked against the 615 keys at compile time.
#include "settings/SettingsDefaults.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{
// One setting as it stands in the tables below. Both pointers refer to string literals, which live
// as long as the program, so the tables can be constexpr and nothing needs freeing.
struct Default
{
    // The key without its group and the dot after it; the group is put in front when the table is
    // built, so one entry can serve several groups.
    const char* name;
    // Kept as text even for numbers and switches. It must not be null, because it is turned into a
    // std::string without a check.
    const char* value;
};

// The main zone, named after "Main.".
constexpr Default MAIN_DEFAULTS[] = {
    {"Amp.Back", "Back"},
    {"Audyssey", "Off"},
    {"Audyssey.ADV", "Off"},
    {"Audyssey.DEQ", "Off"},
    {"Audyssey.Offset", "0"},
    {"AutoStandby", "On"},
    {"AutoTrigger", "Main"},
    {"Bass", "0"},
    {"CEC.Power", "Off"},
    {"CEC.Switch", "On"},
    {"CEC.Audio", "On"},
    {"CEC.ARC", "Auto"},
    {"CenterDialog", "0"},
    {"ControlStandby", "Off"},
    {"Dimmer", "Off"},
    {"Distance.BackLeft", "0"},
    {"Distance.BackRight", "0"},
    {"Distance.Center", "0"},
    {"Distance.Left", "0"},
    {"Distance.Right", "0"},
    {"Distance.Sub", "0"},
    {"Distance.SurroundLeft", "0"},
    {"Distance.SurroundRight", "0"},
    {"Distance.UOM", "Feet"},
    {"Dolby.CenterWidth", "3"},
    {"Dolby.Dimension", "0"},
    {"Dolby.DRC", "Auto"},
    {"Dolby.Panorama", "Off"},
    {"DTS.CenterGain", "0.2"},
    {"DTS.DRC", "100"},
    {"EnhancedBass", "Off"},
    {"EnhancedStereo.Back", "On"},
    {"EnhancedStereo.Center", "On"},
    {"EnhancedStereo.Front", "On"},
    {"EnhancedStereo.Surround", "On"},
    {"IR.Channel", "0"},
    {"Level.BackLeft", "0"},
    {"Level.BackRight", "0"},
    {"Level.Center", "0"},
    {"Level.Left", "0"},
    {"Level.Right", "0"},
    {"Level.Sub", "0"},
    {"Level.SurroundLeft", "0"},
    {"Level.SurroundRight", "0"},
    {"LipSyncDelay", "0"},
    {"ListeningMode", "None"},
    {"ListeningMode.Analog", "None"},
    {"ListeningMode.Dolby.Stereo", "PLIIMusic"},
    {"ListeningMode.Dolby.Surround", "PLIIMovie"},
    {"ListeningMode.DTS.Stereo", "NEO6Music"},
    {"ListeningMode.DTS.Surround", "NEO6Cinema"},
    {"ListeningMode.PCM.Stereo", "None"},
    {"ListeningMode.PCM.Surround", "None"},
    {"Mute", "Off"},
    {"OSD.TempDisplay", "On"},
    {"Sleep", "0"},
    {"Source", "1"},
    {"Speaker.Back.Config1", "2"},
    {"Speaker.Back.Config2", "Small"},
    {"Speaker.Back.Frequency", "80"},
    {"Speaker.Center.Config", "Small"},
    {"Speaker.Center.Frequency", "80"},
    {"Speaker.Front.Config", "Small"},
    {"Speaker.Front.Frequency", "80"},
    {"Speaker.Sub", "On"},
    {"Speaker.Surround.Config", "Small"},
    {"Speaker.Surround.Frequency", "80"},
    {"SpeakerA", "On"},
    {"SpeakerB", "Off"},
    {"ToneDefeat", "Off"},
    {"Treble", "0"},
    {"Trigger1.Delay", "0"},
    {"Trigger1.Out", "Main"},
    {"Trigger2.Delay", "0"},
    {"Trigger2.Out", "Zone2"},
    {"Trigger3.Delay", "0"},
    {"Trigger3.Out", "Source"},
    {"Trim.Center", "0"},
    {"Trim.Sub", "0"},
    {"Trim.Surround", "0"},
    {"VFD.Display", "On"},
    {"VFD.Line1", "MainSource"},
    {"VFD.Line2", "AudioCodec"},
    {"VFD.TempLine", "2"},
    {"Video.Aspect.Mode", "LetterBox"},
    {"Video.Aspect.Ratio", "4:3"},
    {"Video.Brightness", "0"},
    {"Video.Contrast", "0"},
    {"Video.EdgeEnhancement.Level", "0"},
    {"Video.EdgeEnhancement.Threshold", "0"},
    {"Video.NoiseReduction", "0"},
    {"Video.Rate", "50"},
    {"Video.Resolution", "Auto"},
    {"VideoMode", "NTSC"},
    {"Volume", "-20"},
};

// Main zone settings that the presets do not store.
constexpr const char* NOT_IN_PRESETS[] = {
    "Amp.Back",       "AutoStandby",    "AutoTrigger",    "CEC.Power",      "CEC.Switch",
    "CEC.Audio",      "CEC.ARC",        "ControlStandby", "IR.Channel",     "Mute",
    "Sleep",          "Source",         "SpeakerA",       "SpeakerB",       "Trigger1.Delay",
    "Trigger1.Out",   "Trigger2.Delay", "Trigger2.Out",   "Trigger3.Delay", "Trigger3.Out",
    "Trim.Center",    "Trim.Sub",       "Trim.Surround",  "VideoMode",      "Volume",
};

// A preset's own settings besides its name ("Preset N").
constexpr Default PRESET_OWN_DEFAULTS[] = {
    {"Setup.Display", "No"},        {"Setup.DSPOptions", "Yes"}, {"Setup.ListeningMode", "Yes"},
    {"Setup.PictureControls", "Yes"}, {"Setup.Speaker", "No"},   {"Setup.ToneControls", "Yes"},
    {"Setup.Video", "No"},
};
// Used by both the compile-time total and the loop in BuildDefaults. One more preset adds 78 keys,
// so SETTINGS_KEY_COUNT and SETTINGS_GROUPS have to change with it.
const int PRESET_COUNT = 5;

// The sources' columns; Source10 (the tuner) has only the last four.
constexpr const char* SOURCE_COLUMNS[] = {
    "AnalogAudioFormat", "AnalogAudioInput", "AnalogGain", "DigitalAudioFormat", "DigitalAudioInput", "Enabled",
    "Name",              "Preset",           "TriggerOut", "VideoFormat",        "VideoInput",
};
// 11 columns. It fixes the row length of SOURCE_DEFAULTS, so a new column name needs a new cell at
// the same position in each row.
const size_t SOURCE_COLUMN_COUNT = std::size(SOURCE_COLUMNS);
// Index of "Preset", which leaves 11 - 7 = 4 columns. Only the compile-time total uses it; what
// BuildDefaults really leaves out is decided by the null cells in the last row, so the two must
// agree.
const size_t TUNER_SOURCE_FIRST_COLUMN = 7;

// The first row is Source1, and the cells follow the order of SOURCE_COLUMNS: the fourth cell of
// the third row gives Source3.DigitalAudioFormat = Coaxial. A null cell means that the source has
// no such key. A row written with too few cells still compiles, its missing cells become null, and
// those keys drop out of the table without the assertions noticing.
constexpr const char* SOURCE_DEFAULTS[][SOURCE_COLUMN_COUNT] = {
    {"Stereo", "1", "0", "HDMI", "1", "Yes", "Source 1", "0", "0", "HDMI", "1"},
    {"Stereo", "2", "0", "HDMI", "2", "Yes", "Source 2", "0", "0", "HDMI", "2"},
    {"Stereo", "3", "0", "Coaxial", "1", "Yes", "Source 3", "0", "0", "Component", "1"},
    {"Stereo", "4", "0", "Optical", "1", "Yes", "Source 4", "0", "0", "Video", "1"},
    {"Off", "1", "0", "Off", "1", "No", "Source 5", "0", "0", "Off", "1"},
    {"Off", "1", "0", "Off", "1", "No", "Source 6", "0", "0", "Off", "1"},
    {"7.1", "1", "0", "Off", "1", "Yes", "Source 7", "0", "0", "Component", "2"},
    {"Stereo", "7", "0", "HDMI", "7", "Yes", "Front Input", "0", "0", "HDMI", "7"},
    {"Stereo", "8", "0", "Off", "1", "Yes", "Media Player", "0", "0", "Off", "1"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "0", "0", "Tuner", "1"},
};

constexpr Default ZONE2_DEFAULTS[] = {
    {"Mute", "Off"}, {"Source", "1"}, {"Volume", "-20"}, {"VolumeControl", "Variable"}, {"VolumeFixed", "0"},
};
// Zone3 and Zone4 alike.
constexpr Default RECORD_ZONE_DEFAULTS[] = {
    {"Mode", "Record"}, {"Mute", "Off"},   {"Source", "1"}, {"Volume", "0"},
    {"VolumeControl", "Variable"}, {"VolumeFixed", "0"},
};
// An array even for its single entry, because AddGroup and std::size take arrays.
constexpr Default TUNER_DEFAULTS[] = {{"AMStep", "10"}};
constexpr Default IPOD_DEFAULTS[] = {
    {"AudiobookSpeed", "Normal"}, {"AutoConnect", "Yes"}, {"Enabled", "Yes"},
    {"MenuTimeout", "30"},        {"Repeat", "Off"},      {"Shuffle", "Off"},
};
constexpr Default TERMINAL_DEFAULTS[] = {
    {"OSD.Enabled", "Yes"}, {"Source", "Disabled"}, {"VFD.Enabled", "Yes"},
};

// 95 - 25 + 1 + 7 = 78, where the 1 is the preset's name. The subtraction is right only while each
// name in NOT_IN_PRESETS matches exactly one main zone entry; a misspelt one would exclude nothing
// and yet be subtracted here.
const size_t PRESET_KEY_COUNT = std::size(MAIN_DEFAULTS) - std::size(NOT_IN_PRESETS) + 1 + std::size(PRESET_OWN_DEFAULTS);

// Checked apart from the total so that a lost or extra line is reported for the group it belongs
// to. The assertions compare counts only, not spelling, duplicates or values.
static_assert(std::size(MAIN_DEFAULTS) == 95, "the main zone has 95 settings");
static_assert(PRESET_KEY_COUNT == 78, "a preset has 78 settings");
// 95 + 5 + 2 * 6 + 9 * 11 + 4 + 5 * 78 + 1 + 6 + 3 = 615. The record zone table counts twice
// because Zone3 and Zone4 are both built from it.
static_assert(std::size(MAIN_DEFAULTS) + std::size(ZONE2_DEFAULTS) + 2 * std::size(RECORD_ZONE_DEFAULTS)
                      + 9 * SOURCE_COLUMN_COUNT + (SOURCE_COLUMN_COUNT - TUNER_SOURCE_FIRST_COLUMN)
                      + PRESET_COUNT * PRESET_KEY_COUNT + std::size(TUNER_DEFAULTS) + std::size(IPOD_DEFAULTS)
                      + std::size(TERMINAL_DEFAULTS)
                  == SETTINGS_KEY_COUNT,
              "the groups add up to the 615 settings");

using Table = std::vector<std::pair<std::string, std::string>>;

// Takes the array by reference so that its length N is deduced and the loop can run over it; a
// plain pointer would not do. The group comes without a dot: "Zone2" and "Mute" give "Zone2.Mute".
template <size_t N>
void AddGroup(Table& table, const std::string& group, const Default (&defaults)[N])
{
    for (const Default& entry : defaults)
        table.emplace_back(group + "." + entry.name, entry.value);
}

bool StoredByPresets(const char* name)
{
    // Compares whole names, with case, by content rather than by pointer. "Trim.Sub" is excluded,
    // while "Speaker.Sub" and "Level.Sub" stay.
    return std::none_of(std::begin(NOT_IN_PRESETS), std::end(NOT_IN_PRESETS),
                        [name](const char* excluded) { return std::strcmp(name, excluded) == 0; });
}

// Adds the groups in the same order as SETTINGS_GROUPS lists them, and within a group keeps the
// order of its table.
Table BuildDefaults()
{
    Table table;
    // The final size is known, so the table never has to move its strings while it grows.
    table.reserve(SETTINGS_KEY_COUNT);
    AddGroup(table, "Main", MAIN_DEFAULTS);
    AddGroup(table, "Zone2", ZONE2_DEFAULTS);
    AddGroup(table, "Zone3", RECORD_ZONE_DEFAULTS);
    AddGroup(table, "Zone4", RECORD_ZONE_DEFAULTS);
    for (size_t source = 0; source < std::size(SOURCE_DEFAULTS); ++source)
    {
        const std::string group = "Source" + std::to_string(source + 1);
        for (size_t column = 0; column < SOURCE_COLUMN_COUNT; ++column)
        {
            // A std::string must not be made from a null pointer, so the test is needed as well as
            // meaningful: it leaves Source10 with Preset, TriggerOut, VideoFormat and VideoInput.
            if (SOURCE_DEFAULTS[source][column] != nullptr)
                table.emplace_back(group + "." + SOURCE_COLUMNS[column], SOURCE_DEFAULTS[source][column]);
        }
    }
    for (int preset = 1; preset <= PRESET_COUNT; ++preset)
    {
        const std::string group = "Preset" + std::to_string(preset);
        for (const Default& entry : MAIN_DEFAULTS)
        {
            // The preset takes over the main zone's value, so changing Bass in MAIN_DEFAULTS also
            // changes Preset1.Bass to Preset5.Bass.
            if (StoredByPresets(entry.name))
                table.emplace_back(group + "." + entry.name, entry.value);
        }
        // Built here because it differs from preset to preset: Preset3.Name is "Preset 3".
        table.emplace_back(group + ".Name", "Preset " + std::to_string(preset));
        AddGroup(table, group, PRESET_OWN_DEFAULTS);
    }
    AddGroup(table, "Tuner", TUNER_DEFAULTS);
    AddGroup(table, "iPod", IPOD_DEFAULTS);
    AddGroup(table, "Terminal", TERMINAL_DEFAULTS);
    return table;
}
} // namespace

// 1 main zone, 3 further zones, 10 sources, 5 presets and 3 others make 22. The names must be
// spelt as BuildDefaults spells them, which no assertion checks; with fewer names than 22 the rest
// would be null pointers.
const char* const SETTINGS_GROUPS[22] = {
    "Main",    "Zone2",   "Zone3",   "Zone4",   "Source1", "Source2", "Source3", "Source4",
    "Source5", "Source6", "Source7", "Source8", "Source9", "Source10", "Preset1", "Preset2",
    "Preset3", "Preset4", "Preset5", "Tuner",   "iPod",    "Terminal",
};

const std::vector<std::pair<std::string, std::string>>& SettingsDefaults()
{
    // Built on the first call and kept until the program ends. The language runs this
    // initialisation once even when several threads arrive together, and later calls return the
    // same table, so callers may keep the reference.
    static const Table table = BuildDefaults();
    return table;
}
