// The program's entry: the toolkit creates the application object.
#include "app/upgradeApp.h"

#ifdef __WINDOWS__
wxIMPLEMENT_APP(upgradeApp);
#else
#include "common/SystemText.h"

#include <string>
#include <vector>

// The command line is kept as its bytes: the toolkit's conversion drops an argument that is not
// UTF-8 (a file name from an older system), which would let the next option pass for the file.
wxIMPLEMENT_APP_NO_MAIN(upgradeApp);

int main(int argc, char** argv)
{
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
