// k3xx-flash's command line: any list of arguments (the input's pieces between 0 bytes) is parsed
// or refused with an exit status of its own; a parsed one is turned into the run's request.
#include "flash/FlashCommandLine.h"
#include "run/CommandLine.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> words = {"k3xx-flash"};
    size_t at = 0;
    while (at <= input.size())
    {
        const size_t end = std::min(input.find('\0', at), input.size());
        words.push_back(input.substr(at, end - at));
        at = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    FlashOptions options;
    int exitStatus = -1;
    // Help and refusals go to the terminal (run with -close_fd_mask=3 to keep them off).
    if (ParseFlashCommandLine(static_cast<int>(words.size()), argv.data(), options, &exitStatus))
        RequestOf(options, wxString("/dev/ttyFUZZ"));
    else if (exitStatus < 0)
        std::abort();
    return 0;
}
