// The wizard's command line: any list of arguments (the input's pieces between 0 bytes) is taken or
// refused without harm, and a refusal always tells the user something: the help screen or a message.
// "-trace" is left out: it creates the file it names.
#include "run/UpgradeSetup.h"

#include <wx/log.h>

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wxLogNull quiet;
    const std::string input(reinterpret_cast<const char*>(data), size);
    wxArrayString args;
    args.push_back("k3xx-loader");
    size_t at = 0;
    while (at <= input.size())
    {
        const size_t end = std::min(input.find('\0', at), input.size());
        const wxString argument = wxString::FromUTF8(input.data() + at, end - at);
        if (argument.Lower().Contains("trace"))
            return 0;
        args.push_back(argument);
        at = end + 1;
    }
    CUpgradeSetup setup;
    CCommandLineError error;
    if (!setup.ParseCommandLine(args, error) && !error.showHelp && error.message.empty())
        std::abort();
    return 0;
}
