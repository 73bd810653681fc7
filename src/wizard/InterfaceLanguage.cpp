/*
 * Picks the interface language in two stages that share no state: the environment becomes an
 * ordered list of locale names, then that list is matched against the languages available. The
 * list keeps names as they were given; codeset, modifier and hyphens are dealt with when names are
 * compared.
 */
#include "wizard/InterfaceLanguage.h"

#include <wx/arrstr.h>

const char* const SOURCE_LANGUAGE = "en";

namespace
{
// "de_DE.UTF-8@euro" and "de-DE" both become "de_DE".
wxString WithoutCodesetAndModifier(const wxString& name)
{
    wxString code = name.BeforeFirst('@').BeforeFirst('.');
    code.Replace(wxS("-"), wxS("_"));
    return code;
}

bool IsUntranslatedLocale(const wxString& locale)
{
    const wxString code = WithoutCodesetAndModifier(locale);
    return code.empty() || code == wxS("C") || code == wxS("POSIX");
}

// The entry of available equal to code, ignoring case, or empty.
wxString Find(const std::vector<wxString>& available, const wxString& code)
{
    for (const wxString& entry : available)
        if (entry.IsSameAs(code, false))
            return entry;
    return wxString();
}
} // namespace

std::vector<wxString> PreferredLanguagesFromEnvironment(const std::function<wxString(const char* name)>& getenv)
{
    wxString locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    {
        locale = getenv(name);
        // A variable set to an empty text counts as not set: with LC_ALL="" the search goes on to
        // LC_MESSAGES.
        if (!locale.empty())
            break;
    }
    std::vector<wxString> preferred;
    if (IsUntranslatedLocale(locale))
        return preferred;
    const wxString list = getenv("LANGUAGE");
    for (const wxString& entry : wxSplit(list, ':', '\0'))
        if (!entry.empty())
            preferred.push_back(entry);
    preferred.push_back(locale);
    return preferred;
}

wxString ChooseInterfaceLanguage(const std::vector<wxString>& preferred, const std::vector<wxString>& available)
{
    for (const wxString& entry : preferred)
    {
        if (IsUntranslatedLocale(entry))
            continue;
        const wxString code = WithoutCodesetAndModifier(entry);
        const wxString language = code.BeforeFirst('_');
        if (language.IsSameAs(SOURCE_LANGUAGE, false))
            return SOURCE_LANGUAGE;
        wxString found = Find(available, code);
        // The full code goes first: "pt_BR.UTF-8" looks for "pt_BR", then for "pt". A catalogue
        // for another region, such as "pt_PT", matches neither, and the next preferred entry gets
        // its turn.
        if (found.empty())
            found = Find(available, language);
        if (!found.empty())
            return found;
    }
    return SOURCE_LANGUAGE;
}
