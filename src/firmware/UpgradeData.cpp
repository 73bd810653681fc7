/*
 * Carries a file from disk to a line consumer and, for S-records, on into an image buffer.
 * ReadSRecordImage allocates and fills the buffer, ReadSRecords runs a CSRecordReader over it, and
 * ReadTextLines supplies the lines in chunks. A failure travels back up as false or a null image,
 * with its reason in problem.
 */
#include "firmware/UpgradeData.h"

#include "firmware/LineSplitter.h"

#include <wx/ffile.h>
#include <wx/log.h>

#include <cstring>
#include <new>

bool CUpgradeData::ReadTextLines(const wxString& path, size_t maxLine,
                                 const std::function<bool(const std::string&)>& onLine, ImageFileProblem& problem)
{
    wxLogNull quiet; // the reason goes to the caller, not to a message box of the file layer
    wxFFile file(path, "rb");
    if (!file.IsOpened())
    {
        problem = {0, UserText("the file cannot be opened.")};
        return false;
    }
    size_t lines = 0;
    bool stopped = false;
    // Notes whether the consumer itself refused a line, since the splitter's false return alone
    // does not tell that from an overlong line.
    auto counted = [&](const std::string& line) {
        ++lines;
        stopped = !onLine(line);
        return !stopped;
    };
    CLineSplitter splitter(maxLine);
    char chunk[65536];
    for (;;)
    {
        size_t count = file.Read(chunk, sizeof chunk);
        if (file.Error())
        {
            problem = {0, UserText("the file cannot be read.")};
            return false;
        }
        if (!splitter.Feed(chunk, count, counted))
            break;
        // Read errors are already ruled out, so a short chunk means the end of the file. A file of
        // exactly 65536 bytes takes a second read, of 0 bytes, to get here.
        if (count < sizeof chunk)
        {
            if (splitter.Finish(counted))
                return true;
            break;
        }
    }
    // The overlong line never reached the consumer and so was not counted, hence lines + 1.
    if (!stopped)
        problem = {lines + 1, FormatUserText("the line is longer than %zu characters, which no line of such a file is.",
                                             maxLine)};
    return false;
}

bool CUpgradeData::ReadSRecords(const wxString& path, uint8_t* buffer, const MemoryRegion* regions, size_t count,
                                const CUserText& elsewhere, ImageFileProblem& problem)
{
    problem.clear();
    CSRecordReader reader(buffer, regions, count);
    if (ReadTextLines(path, CSRecordReader::MAX_LINE, [&reader](const std::string& line) { return reader.ReadLine(line); },
                      problem) &&
        reader.Finish())
        return true;
    // A reason set by ReadTextLines stands. An empty one means that the reader refused a line or
    // that Finish failed, so the reader knows why.
    if (problem.empty())
        problem = reader.Elsewhere() ? ImageFileProblem{0, elsewhere} : reader.Problem();
    return false;
}

std::unique_ptr<uint8_t[]> CUpgradeData::ReadSRecordImage(const wxString& path, const MemoryRegion& region,
                                                          const CUserText& elsewhere, ImageFileProblem& problem)
{
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[region.size]);
    if (!image)
    {
        problem = {0, UserText("there is not enough memory to read it.")};
        return nullptr;
    }
    std::memset(image.get(), 0xFF, region.size);
    if (!ReadSRecords(path, image.get(), &region, 1, elsewhere, problem))
        return nullptr;
    return image;
}

size_t CUpgradeData::DecodeHex(const std::string& text, uint8_t* buffer, size_t capacity)
{
    return DecodeHexText(text.data(), text.size(), buffer, capacity);
}
