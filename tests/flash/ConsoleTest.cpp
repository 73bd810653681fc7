// What k3xx-flash's console writes on standard error: progress lines redrawn on a terminal cut to
// its width, and a module tried twice told by each attempt's own figures.
#include "TempDir.h"

#include "flash/Console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Standard error while the work runs, into a file of the test's.
std::string StandardErrorOf(const std::function<void()>& work)
{
    TempDir dir;
    const std::string path = dir / "stderr.txt";
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    FILE* file = fopen(path.c_str(), "w");
    if (file == nullptr || saved < 0)
        return "";
    dup2(fileno(file), STDERR_FILENO);
    work();
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    fclose(file);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines as a terminal shows them: cursor movements and line clearing taken out, a carriage
// return starting the line afresh.
std::vector<std::string> ShownLines(const std::string& output)
{
    const std::string plain = std::regex_replace(output, std::regex("\x1b\\[[0-9]*[A-Za-z]"), "");
    std::vector<std::string> lines;
    std::istringstream in(plain);
    for (std::string line; std::getline(in, line);)
    {
        const size_t start = line.rfind('\r');
        lines.push_back(start == std::string::npos ? line : line.substr(start + 1));
    }
    return lines;
}

TEST(Console, RedrawnLinesAreCutToTheTerminalsWidth)
{
    const std::string port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    for (const int columns : {40, 80, 0})
    {
        SCOPED_TRACE(columns);
        const std::string output = StandardErrorOf([&] {
            CConsole console(true, [columns] { return columns; });
            const int unit = console.AddUnit(port);
            console.StartModule(unit, "main");
            console.AddBytes(unit, 100000);
            console.SetProgress(unit, 50);
            for (int i = 0; i < 3; ++i)
                console.Render();
            console.Close();
        });
        size_t progressLines = 0;
        for (const std::string& line : ShownLines(output))
        {
            if (line.empty())
                continue;
            ++progressLines;
            if (columns > 0)
                EXPECT_LT(line.size(), static_cast<size_t>(columns)) << line;
            // The line starts as it always does; only its end is cut.
            EXPECT_EQ(0u, line.find(port.substr(0, columns > 0 ? columns - 1 : port.size()))) << line;
        }
        EXPECT_GE(progressLines, 3u);
        if (columns == 0)
            EXPECT_NE(output.find(" 50%"), std::string::npos) << "a terminal that does not say is not cut";
    }
}

TEST(Console, EachAttemptOfAModuleIsToldByItsOwnFigures)
{
    const std::string output = StandardErrorOf([] {
        CConsole console(false);
        const int unit = console.AddUnit("/dev/ttyUSB0");
        console.StartModule(unit, "DSP");
        console.AddBytes(unit, 1166672);
        console.EndAttempt(unit, "load failed (checksum from unit 5DF9133B, expected 5D06133B)",
                           "attempt 2 of 2 follows");
        console.AddBytes(unit, 1166672);
        console.EndModule(unit, "Program OK (attempt 2)");
        console.Close();
    });
    EXPECT_NE(output.find("/dev/ttyUSB0: DSP: load failed (checksum from unit 5DF9133B, expected 5D06133B), 1166672 "
                          "bytes in "),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("; attempt 2 of 2 follows\n"), std::string::npos) << output;
    EXPECT_NE(output.find("/dev/ttyUSB0: DSP: Program OK (attempt 2), 1166672 bytes in "), std::string::npos) << output;
    EXPECT_EQ(output.find("2333344"), std::string::npos) << "the attempts' bytes are not added up: " << output;
}
} // namespace
