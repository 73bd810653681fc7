/*
 * Reads image files for the image sets derived from this class. ReadTextLines pulls the file
 * through a CLineSplitter in chunks, and ReadSRecords connects those lines to a CSRecordReader
 * that fills the caller's buffer. ReadSRecordImage adds a fresh buffer, which reaches its caller
 * only after the whole file has loaded.
 */
#include "firmware/UpgradeData.h"

#include "firmware/LineSplitter.h"

#include <wx/ffile.h>

#include <cstring>
#include <new>

bool CUpgradeData::ReadTextLines(const wxString& path, size_t maxLine,
                                 const std::function<bool(const std::string&)>& onLine)
{
    // The file layer reports a file that cannot be opened at error level itself.
    wxFFile file(path, "rb");
    if (!file.IsOpened())
        return false;
    CLineSplitter splitter(maxLine);
    char chunk[65536];
    for (;;)
    {
        size_t count = file.Read(chunk, sizeof chunk);
        if (file.Error())
            return false;
        if (!splitter.Feed(chunk, count, onLine))
            return false;
        // Errors are ruled out above, so a short read means the end of the file. A file of exactly
        // 65536 bytes takes a second round with a count of 0, which feeds nothing.
        if (count < sizeof chunk)
            break;
    }
    return splitter.Finish(onLine);
}

bool CUpgradeData::ReadSRecords(const wxString& path, uint8_t* buffer, const MemoryRegion* regions, size_t count)
{
    CSRecordReader reader(buffer, regions, count);
    // Finish counts only once all lines are accepted; it then fails a text file in which no line
    // placed any data.
    return ReadTextLines(path, CSRecordReader::MAX_LINE,
                         [&reader](const std::string& line) { return reader.ReadLine(line); }) &&
           reader.Finish();
}

std::unique_ptr<uint8_t[]> CUpgradeData::ReadSRecordImage(const wxString& path, const MemoryRegion& region)
{
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[region.size]);
    if (!image)
        return nullptr;
    std::memset(image.get(), 0xFF, region.size);
    if (!ReadSRecords(path, image.get(), &region, 1))
        return nullptr;
    return image;
}

size_t CUpgradeData::DecodeHex(const std::string& text, uint8_t* buffer, size_t capacity)
{
    return DecodeHexText(text.data(), text.size(), buffer, capacity);
}
