// A text for the user kept beside its English original: the log and k3xx-flash take the English
// (whoever helps the user reads the log), the windows show the user's language.
#pragma once

#include <wx/intl.h>
#include <wx/string.h>

struct CUserText
{
    wxString english;
    wxString shown;

    bool empty() const { return english.empty(); }
    void clear() { english.clear(), shown.clear(); }
};

// A fixed text; the tool that extracts the texts to translate knows UserText as a keyword.
inline CUserText UserText(const char* text)
{
    return {wxString(text), wxGetTranslation(text)};
}

namespace user_text
{
template <typename T>
const T& English(const T& value)
{
    return value;
}
inline const wxString& English(const CUserText& text)
{
    return text.english;
}
template <typename T>
const T& Shown(const T& value)
{
    return value;
}
inline const wxString& Shown(const CUserText& text)
{
    return text.shown;
}
} // namespace user_text

// format (English, extracted as FormatUserText's first argument) filled in twice: with the English
// of the arguments that are user texts themselves, and translated with their translations.
template <typename... Args>
CUserText FormatUserText(const char* format, const Args&... args)
{
    return {wxString::Format(wxString(format), user_text::English(args)...),
            wxString::Format(wxGetTranslation(format), user_text::Shown(args)...)};
}
