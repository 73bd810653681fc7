/*
 * Picks the interface language and loads its catalogues. The lookup folders are registered first,
 * because the search for available translations goes through them. The user's preferences are then
 * matched against what was found, and the chosen language is set before the catalogues are added,
 * since adding one loads the file for that language.
 */
#include "app/Translations.h"

#include "wizard/InterfaceLanguage.h"

#include <wx/filename.h>
#include <wx/translation.h>
#include <wx/uilocale.h>
#include <wx/utils.h>

const char* const CATALOGUE_DOMAIN = "k3xx-loader";

namespace
{
std::vector<wxString> PreferredLanguages()
{
#ifdef __WINDOWS__
    // The user's interface languages as Windows orders them ("de-DE", ...).
    const wxVector<wxString> languages = wxUILocale::GetPreferredUILanguages();
    return std::vector<wxString>(languages.begin(), languages.end());
#else
    return PreferredLanguagesFromEnvironment([](const char* name) {
        wxString value;
        wxGetEnv(name, &value);
        return value;
    });
#endif
}

void AddLookupPrefixes(const wxString& programPath)
{
    wxFileName program(programPath);
    program.MakeAbsolute();
    const wxString folder = program.GetPath();
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(folder + wxFILE_SEP_PATH + "locale");
    // For /opt/k3xx/bin/loader the first folder is /opt/k3xx/bin/locale; dropping bin and
    // appending share and locale gives /opt/k3xx/share/locale.
    wxFileName installed(folder, wxString());
    installed.RemoveLastDir();
    installed.AppendDir("share");
    installed.AppendDir("locale");
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(installed.GetPath());
}
} // namespace

wxString SetUpTranslations(const wxString& programPath)
{
    AddLookupPrefixes(programPath);
    wxTranslations* translations = new wxTranslations;
    // Set takes ownership, so the object is not deleted here.
    wxTranslations::Set(translations);
    const wxArrayString found = translations->GetAvailableTranslations(CATALOGUE_DOMAIN);
    const wxString language =
        ChooseInterfaceLanguage(PreferredLanguages(), std::vector<wxString>(found.begin(), found.end()));
    // The source texts need no catalogue and are shown as written.
    if (language == SOURCE_LANGUAGE)
        return language;
    translations->SetLanguage(language);
    // The toolkit's catalogue may be missing (wx3.2-i18n not installed): its texts then stay English.
    translations->AddStdCatalog();
    translations->AddCatalog(CATALOGUE_DOMAIN, wxLANGUAGE_ENGLISH_US);
    return language;
}
