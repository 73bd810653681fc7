#include "common/SystemText.h"

#include "common/OutsideText.h"

#include <wx/strconv.h>

#include <vector>

namespace
{
#ifndef __WINDOWS__
wxMBConvUTF8& KeepingConversion()
{
    static wxMBConvUTF8 conversion(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
    return conversion;
}
#endif

std::vector<std::string>& KeptArguments()
{
    static std::vector<std::string> arguments;
    return arguments;
}
} // namespace

void TakeFileNamesAsTheSystemGivesThem()
{
#ifndef __WINDOWS__
    wxConvFileName = &KeepingConversion();
#endif
}

wxString FromSystemBytes(const std::string& bytes)
{
#ifdef __WINDOWS__
    return wxString(bytes.c_str(), wxConvLocal);
#else
    return wxString(bytes.data(), KeepingConversion(), bytes.size());
#endif
}

wxString ShowFileName(const wxString& name)
{
#ifdef __WINDOWS__
    return EscapeOutsideText(name);
#else
    const wxScopedCharBuffer bytes = name.mb_str(KeepingConversion());
    return EscapeOutsideBytes(std::string(bytes.data(), bytes.length()));
#endif
}

void KeepSystemArguments(int argc, char** argv)
{
    KeptArguments().assign(argv, argv + argc);
}

wxArrayString SystemArguments(const wxArrayString& toolkitArguments)
{
    if (KeptArguments().empty())
        return toolkitArguments;
    wxArrayString arguments;
    for (const std::string& argument : KeptArguments())
        arguments.push_back(FromSystemBytes(argument));
    return arguments;
}
