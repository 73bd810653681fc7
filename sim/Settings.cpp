/*
 * Builds the full set of default settings, and converts between settings and text lines in both
 * directions. One table of main settings feeds the Main group and, after filtering, the five
 * presets, so a changed default reaches both. The store is an ordered map keyed by dotted names,
 * which keeps the settings of a group next to each other; the group queries of the text protocol
 * walk them by that prefix. Reading a file touches no store: it hands the caller a list of pairs
 * to apply.
 */
#include "Settings.h"

#include <fstream>
#include <iterator>

namespace {

using Pair = std::pair<const char*, const char*>;

// The main zone's settings, named after "Main.".
const std::vector<Pair> kMainSettings = {
    {"Amp.Back", "Back"},
    {"ListeningMode.Dolby.Surround", "PLIIMovie"},
    {"Audyssey", "Off"},
    {"ListeningMode.DTS.Stereo", "NEO6Music"},
    {"Audyssey.ADV", "Off"},
    {"ListeningMode.DTS.Surround", "NEO6Cinema"},
    {"Audyssey.DEQ", "Off"},
    {"ListeningMode.PCM.Stereo", "None"},
    {"Audyssey.Offset", "0"},
    {"ListeningMode.PCM.Surround", "None"},
    {"AutoStandby", "On"},
    {"Mute", "Off"},
    {"AutoTrigger", "Main"},
    {"OSD.TempDisplay", "On"},
    {"Bass", "0"},
    {"Sleep", "0"},
    {"CEC.Power", "Off"},
    {"Source", "1"},
    {"CEC.Switch", "On"},
    {"Speaker.Back.Config1", "2"},
    {"CEC.Audio", "On"},
    {"Speaker.Back.Config2", "Small"},
    {"CEC.ARC", "Auto"},
    {"Speaker.Back.Frequency", "80"},
    {"CenterDialog", "0"},
    {"Speaker.Center.Config", "Small"},
    {"ControlStandby", "Off"},
    {"Speaker.Center.Frequency", "80"},
    {"Dimmer", "Off"},
    {"Speaker.Front.Config", "Small"},
    {"Distance.BackLeft", "0"},
    {"Speaker.Front.Frequency", "80"},
    {"Distance.BackRight", "0"},
    {"Speaker.Sub", "On"},
    {"Distance.Center", "0"},
    {"Speaker.Surround.Config", "Small"},
    {"Distance.Left", "0"},
    {"Speaker.Surround.Frequency", "80"},
    {"Distance.Right", "0"},
    {"SpeakerA", "On"},
    {"Distance.Sub", "0"},
    {"SpeakerB", "Off"},
    {"Distance.SurroundLeft", "0"},
    {"ToneDefeat", "Off"},
    {"Distance.SurroundRight", "0"},
    {"Treble", "0"},
    {"Distance.UOM", "Feet"},
    {"Trigger1.Delay", "0"},
    {"Dolby.CenterWidth", "3"},
    {"Trigger1.Out", "Main"},
    {"Dolby.Dimension", "0"},
    {"Trigger2.Delay", "0"},
    {"Dolby.DRC", "Auto"},
    {"Trigger2.Out", "Zone2"},
    {"Dolby.Panorama", "Off"},
    {"Trigger3.Delay", "0"},
    {"DTS.CenterGain", "0.2"},
    {"Trigger3.Out", "Source"},
    {"DTS.DRC", "100"},
    {"Trim.Center", "0"},
    {"EnhancedBass", "Off"},
    {"Trim.Sub", "0"},
    {"EnhancedStereo.Back", "On"},
    {"Trim.Surround", "0"},
    {"EnhancedStereo.Center", "On"},
    {"VFD.Display", "On"},
    {"EnhancedStereo.Front", "On"},
    {"VFD.Line1", "MainSource"},
    {"EnhancedStereo.Surround", "On"},
    {"VFD.Line2", "AudioCodec"},
    {"IR.Channel", "0"},
    {"VFD.TempLine", "2"},
    {"Level.BackLeft", "0"},
    {"Video.Aspect.Mode", "LetterBox"},
    {"Level.BackRight", "0"},
    {"Video.Aspect.Ratio", "4:3"},
    {"Level.Center", "0"},
    {"Video.Brightness", "0"},
    {"Level.Left", "0"},
    {"Video.Contrast", "0"},
    {"Level.Right", "0"},
    {"Video.EdgeEnhancement.Level", "0"},
    {"Level.Sub", "0"},
    {"Video.EdgeEnhancement.Threshold", "0"},
    {"Level.SurroundLeft", "0"},
    {"Video.NoiseReduction", "0"},
    {"Level.SurroundRight", "0"},
    {"Video.Rate", "50"},
    {"LipSyncDelay", "0"},
    {"Video.Resolution", "Auto"},
    {"ListeningMode", "None"},
    {"VideoMode", "NTSC"},
    {"ListeningMode.Analog", "None"},
    {"Volume", "-20"},
    {"ListeningMode.Dolby.Stereo", "PLIIMusic"},
};

// Main settings that the presets do not carry.
const std::vector<std::string> kNotInPresets = {
    "Amp.Back", "AutoStandby", "AutoTrigger", "CEC.Power", "CEC.Switch", "CEC.Audio", "CEC.ARC",
    "ControlStandby", "IR.Channel", "Mute", "Sleep", "Source", "SpeakerA", "SpeakerB",
    "Trigger1.Delay", "Trigger1.Out", "Trigger2.Delay", "Trigger2.Out", "Trigger3.Delay",
    "Trigger3.Out", "Trim.Center", "Trim.Sub", "Trim.Surround", "VideoMode", "Volume"};

// Settings a preset has on top of those copied from Main. None of these names occurs in
// kMainSettings; one that did would replace the copied value, because DefaultSettings writes this
// table second.
const std::vector<Pair> kPresetOwn = {
    {"Setup.Display", "No"}, {"Setup.DSPOptions", "Yes"}, {"Setup.ListeningMode", "Yes"},
    {"Setup.PictureControls", "Yes"}, {"Setup.Speaker", "No"}, {"Setup.ToneControls", "Yes"},
    {"Setup.Video", "No"}};

// Column c names field c of every row in kSourceRows, so the order here and there must change
// together.
const char* kSourceColumns[11] = {"AnalogAudioFormat", "AnalogAudioInput", "AnalogGain",
                                  "DigitalAudioFormat", "DigitalAudioInput", "Enabled", "Name",
                                  "Preset", "TriggerOut", "VideoFormat", "VideoInput"};

// Row n - 1 holds Source n: the third row gives Source3.DigitalAudioFormat=Coaxial and
// Source3.VideoInput=1. Each row needs all 11 strings, since a short one would end in null
// pointers, from which no std::string can be made.
const char* kSourceRows[9][11] = {
    {"Stereo", "1", "0", "HDMI", "1", "Yes", "Source 1", "0", "0", "HDMI", "1"},
    {"Stereo", "2", "0", "HDMI", "2", "Yes", "Source 2", "0", "0", "HDMI", "2"},
    {"Stereo", "3", "0", "Coaxial", "1", "Yes", "Source 3", "0", "0", "Component", "1"},
    {"Stereo", "4", "0", "Optical", "1", "Yes", "Source 4", "0", "0", "Video", "1"},
    {"Off", "1", "0", "Off", "1", "No", "Source 5", "0", "0", "Off", "1"},
    {"Off", "1", "0", "Off", "1", "No", "Source 6", "0", "0", "Off", "1"},
    {"7.1", "1", "0", "Off", "1", "Yes", "Source 7", "0", "0", "Component", "2"},
    {"Stereo", "7", "0", "HDMI", "7", "Yes", "Front Input", "0", "0", "HDMI", "7"},
    {"Stereo", "8", "0", "Off", "1", "Yes", "Media Player", "0", "0", "Off", "1"}};

// Compares the whole name, without "Main.": listing SpeakerA does not keep out Speaker.Sub. A main
// setting that is not listed in kNotInPresets goes into all five presets. Of the 95 main settings
// 25 are held back and 70 pass.
bool InPresets(const std::string& name)
{
    for (const auto& n : kNotInPresets)
        if (n == name)
            return false;
    return true;
}

} // namespace

// The keys add up to 95 for Main, 5 for Zone2, 12 for Zone3 and Zone4, 103 for the sources, 390
// for the presets and 10 for the rest, 615 in all. Every default has a value, so none of them is
// sent as a bare line.
SettingStore DefaultSettings()
{
    SettingStore s;
    for (const auto& [name, value] : kMainSettings)
        s[std::string("Main.") + name] = value;

    s["Zone2.Mute"] = "Off";
    s["Zone2.Source"] = "1";
    s["Zone2.Volume"] = "-20";
    s["Zone2.VolumeControl"] = "Variable";
    s["Zone2.VolumeFixed"] = "0";
    for (const char* zone : {"Zone3", "Zone4"}) {
        const std::string z = zone;
        s[z + ".Mode"] = "Record";
        s[z + ".Mute"] = "Off";
        s[z + ".Source"] = "1";
        s[z + ".Volume"] = "0";
        s[z + ".VolumeControl"] = "Variable";
        s[z + ".VolumeFixed"] = "0";
    }

    for (int n = 1; n <= 9; ++n)
        for (int c = 0; c < 11; ++c)
            s["Source" + std::to_string(n) + "." + kSourceColumns[c]] = kSourceRows[n - 1][c];
    // Source10 has no row in the table because it carries only these four of the eleven columns.
    s["Source10.Preset"] = "0";
    s["Source10.TriggerOut"] = "0";
    s["Source10.VideoFormat"] = "Tuner";
    s["Source10.VideoInput"] = "1";

    // Each preset gets 78 keys: 70 copied from Main, 7 of its own and its name.
    for (int n = 1; n <= 5; ++n) {
        const std::string preset = "Preset" + std::to_string(n) + ".";
        for (const auto& [name, value] : kMainSettings)
            if (InPresets(name))
                s[preset + name] = value;
        for (const auto& [name, value] : kPresetOwn)
            s[preset + name] = value;
        s[preset + "Name"] = "Preset " + std::to_string(n);
    }

    s["Tuner.AMStep"] = "10";
    s["iPod.AudiobookSpeed"] = "Normal";
    s["iPod.AutoConnect"] = "Yes";
    s["iPod.Enabled"] = "Yes";
    s["iPod.MenuTimeout"] = "30";
    s["iPod.Repeat"] = "Off";
    s["iPod.Shuffle"] = "Off";
    s["Terminal.OSD.Enabled"] = "Yes";
    s["Terminal.Source"] = "Disabled";
    s["Terminal.VFD.Enabled"] = "Yes";
    return s;
}

// An empty value still counts as a value and gives "key="; only nullopt gives the bare key. The
// test asks whether the optional holds a string, not whether that string is empty.
std::string SettingLine(const std::string& key, const SettingValue& value)
{
    return value ? key + "=" + *value : key;
}

// Appends to lines in file order, without clearing it first and without merging duplicate keys.
// After a failure the pairs read before the bad line are still in lines. problem is written only
// on failure.
bool ReadSettingsFile(const std::string& path, std::vector<std::pair<std::string, SettingValue>>& lines,
                      std::string& problem)
{
    // Binary mode keeps the platform from translating line ends, so the CR checks below see the
    // bytes as they are in the file.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = "cannot read " + path;
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // A last line without LF ends at the end of the text. start then becomes size + 1, which
        // also ends the loop.
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Counted before empty lines are skipped, so the number in a message matches the one an
        // editor shows.
        ++number;
        // Only one CR is dropped: "a=b" followed by CR CR LF keeps the first CR and is refused
        // below.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        const std::string where = path + " line " + std::to_string(number);
        if (line.find('\r') != std::string::npos) {
            problem = where + ": a CR inside the line (a setting cannot hold one)";
            return false;
        }
        const size_t eq = line.find('=');
        if (eq == 0) {
            problem = where + ": no key before \"=\"";
            return false;
        }
        // "Name" gives no value, "Name=" an empty one, and "Name=a=b" the value "a=b", since only
        // the first "=" splits.
        if (eq == std::string::npos)
            lines.emplace_back(line, std::nullopt);
        else
            lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return true;
}
