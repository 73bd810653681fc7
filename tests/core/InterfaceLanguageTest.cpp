// Which language the windows speak, from the environment as gettext reads it.
#include "wizard/InterfaceLanguage.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
// English is not in the list, as it needs no catalogue: it is the answer whenever nothing here
// fits.
const std::vector<wxString> AVAILABLE = {"de", "es", "fr", "it", "nl", "pt_BR"};

struct EnvironmentCase
{
    const char* what;
    std::map<std::string, std::string> environment;
    const char* language;
};

// Runs both steps, reading the preferences and choosing among the catalogues, on a made-up
// environment, so the settings of the machine running the test have no influence. A variable
// missing from the map reads as an empty string.
wxString ChooseFrom(const std::map<std::string, std::string>& environment)
{
    const auto getenv = [&](const char* name) {
        const auto found = environment.find(name);
        return found == environment.end() ? wxString() : wxString(found->second);
    };
    return ChooseInterfaceLanguage(PreferredLanguagesFromEnvironment(getenv), AVAILABLE);
}
} // namespace

TEST(InterfaceLanguage, FollowsTheEnvironmentAsGettextDoes)
{
    // LC_ALL beats LC_MESSAGES, which beats LANG; LANGUAGE goes before them unless the locale is C
    // or POSIX. For "sv:ja:it:de", sv and ja have no catalogue, so it wins. A region must fit if
    // the catalogue names one: pt_PT does not get pt_BR.
    const EnvironmentCase CASES[] = {
        {"nothing set", {}, "en"},
        {"LANG alone", {{"LANG", "de_DE.UTF-8"}}, "de"},
        {"a modifier", {{"LANG", "fr_FR.ISO-8859-15@euro"}}, "fr"},
        {"a language without region", {{"LANG", "nl"}}, "nl"},
        {"a region the catalogue has", {{"LANG", "pt_BR.UTF-8"}}, "pt_BR"},
        {"a region it lacks", {{"LANG", "pt_PT.UTF-8"}}, "en"},
        {"LC_MESSAGES over LANG", {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "it_IT.UTF-8"}}, "it"},
        {"LC_ALL over both", {{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "it_IT.UTF-8"}, {"LC_ALL", "es_ES.UTF-8"}}, "es"},
        {"LC_ALL=C over a German LANG", {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "C"}}, "en"},
        {"LANGUAGE before the locale", {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fr"}}, "fr"},
        {"LANGUAGE's first entry with a catalogue", {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "sv:ja:it:de"}}, "it"},
        {"English in LANGUAGE ends the search", {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "en_GB:de"}}, "en"},
        {"LANGUAGE ignored under the C locale", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, "en"},
        {"LANGUAGE ignored under POSIX", {{"LC_ALL", "POSIX"}, {"LANGUAGE", "de"}}, "en"},
        {"no catalogue at all", {{"LANG", "sv_SE.UTF-8"}, {"LANGUAGE", "fi:sv"}}, "en"},
        {"an English locale", {{"LANG", "en_US.UTF-8"}}, "en"},
    };
    for (const EnvironmentCase& c : CASES)
        EXPECT_EQ(ChooseFrom(c.environment), wxString(c.language)) << c.what;
}

TEST(InterfaceLanguage, TakesWindowsLanguageTags)
{
    // Windows lists the user's interface languages as tags, most preferred first.
    EXPECT_EQ(ChooseInterfaceLanguage({"sv-SE", "de-AT", "fr-FR"}, AVAILABLE), "de");
    // English counts as found although it has no catalogue, so the German behind it is not
    // reached.
    EXPECT_EQ(ChooseInterfaceLanguage({"en-US", "de-DE"}, AVAILABLE), "en");
    // The hyphen of the tag has to match the underscore in the catalogue's name.
    EXPECT_EQ(ChooseInterfaceLanguage({"pt-BR"}, AVAILABLE), "pt_BR");
    EXPECT_EQ(ChooseInterfaceLanguage({}, AVAILABLE), "en");
    // Without catalogues even a clear preference ends in English.
    EXPECT_EQ(ChooseInterfaceLanguage({"de-DE"}, {}), "en");
}
