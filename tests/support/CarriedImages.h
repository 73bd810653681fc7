// The firmware images the build carries (its firmware/ folder, listed in manifest.txt), and the
// main one copied into a test's folder as the S-record file that "--mcu" and "-mcu" take.
#pragma once

#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

// The carried files by "kind key" ("mcu K330_GX40B_DAB", "gx40 H400", ...), with their paths.
inline std::map<std::string, std::string> CarriedFiles()
{
    const std::string folder = std::string(K3XX_BINARY_DIR) + "/firmware";
    std::map<std::string, std::string> files;
    std::ifstream manifest(folder + "/manifest.txt");
    std::string line;
    while (std::getline(manifest, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string kind, key, file;
        fields >> kind >> key >> file;
        files[kind + " " + key] = folder + "/" + file;
    }
    return files;
}

// The carried main image of a K330 as an S-record file in dir, written by srec_cat with its end
// record; empty when
// the image is not carried or srec_cat failed.
inline std::string MainImageRecords(const TempDir& dir)
{
    const auto files = CarriedFiles();
    const auto raw = files.find("mcu K330_GX40B_DAB");
    if (raw == files.end())
        return "";
    const std::string records = dir / "main.s28";
    const std::string command =
        "srec_cat '" + raw->second + "' -binary -offset 0xD0000 -o '" + records + "' -motorola -address-length=3 -execution-start-address=0xD0000";
    return std::system(command.c_str()) == 0 ? records : std::string();
}
