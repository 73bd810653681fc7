// Which language the windows speak: the first of the user's preferred languages that has a
// catalogue, or English. The log and k3xx-flash stay in English whatever is chosen.
#pragma once

#include <wx/string.h>

#include <functional>
#include <vector>

// The language of texts as written in the code; it needs no catalogue.
extern const char* const SOURCE_LANGUAGE;

// The user's preferred languages from the environment as gettext reads them on Linux: the locale
// of messages is LC_ALL, else LC_MESSAGES, else LANG; when it is C or POSIX (or none is set) the
// texts stay as written and LANGUAGE is ignored; otherwise LANGUAGE's colon-separated list comes
// first, then that locale. Entries as given ("de_DE.UTF-8", "fr").
std::vector<wxString> PreferredLanguagesFromEnvironment(const std::function<wxString(const char* name)>& getenv);

// The first of preferred (locale names like "de_DE.UTF-8@euro" or tags like "de-DE") that available
// holds, in full ("pt_BR") or by its language ("de"); an English entry ends the search. The code as
// it is in available, or SOURCE_LANGUAGE.
wxString ChooseInterfaceLanguage(const std::vector<wxString>& preferred, const std::vector<wxString>& available);
