// The program's entry: the toolkit creates the application object. On Linux "--help" and
// "--version" asked on a terminal, or where no window can be shown, are answered on standard output
// before the toolkit starts (it would need a display).
#include "app/upgradeApp.h"

#ifdef __WINDOWS__
wxIMPLEMENT_APP(upgradeApp);
#else
#include "app/CommandLineHelp.h"
#include "common/SystemText.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

// The command line is kept as its bytes: the toolkit's conversion drops an argument that is not
// UTF-8 (a file name from an older system), which would let the next option pass for the file.
wxIMPLEMENT_APP_NO_MAIN(upgradeApp);

namespace
{
bool NoDisplay()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0');
}

// The text for "--help" or "--version" as the only argument (its case aside, as every option
// word's), when it is to go to standard output; false for any other command line.
bool TerminalAnswer(int argc, char** argv, wxString& text)
{
    if (argc != 2 || (!isatty(STDOUT_FILENO) && !NoDisplay()))
        return false;
    if (strcasecmp(argv[1], "--help") == 0)
        text = CommandLineHelpText();
    else if (strcasecmp(argv[1], "--version") == 0)
        text = VersionText() + "\n";
    else
        return false;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    wxString text;
    if (TerminalAnswer(argc, argv, text))
    {
        const wxScopedCharBuffer bytes = text.utf8_str();
        fwrite(bytes.data(), 1, bytes.length(), stdout);
        return fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    TakeFileNamesAsTheSystemGivesThem();
    KeepSystemArguments(argc, argv);
    // The toolkit sees an argument that is not UTF-8 written out, and does not warn about it.
    std::vector<std::string> shown;
    for (int i = 0; i < argc; ++i)
    {
        const bool utf8 = *argv[i] == '\0' || !wxString::FromUTF8(argv[i]).empty();
        shown.push_back(utf8 ? std::string(argv[i]) : std::string(ShowFileName(FromSystemBytes(argv[i])).utf8_str()));
    }
    std::vector<char*> toolkitArgv;
    for (std::string& argument : shown)
        toolkitArgv.push_back(&argument[0]);
    toolkitArgv.push_back(nullptr);
    return wxEntry(argc, toolkitArgv.data());
}
#endif
