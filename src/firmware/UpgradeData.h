// The image sets: each module's carried firmware, replaceable by a file from the
// command line, handed out to the module's loader.
#pragma once

#include "firmware/SRecordReader.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CUpgradeData
{
public:
    virtual ~CUpgradeData() = default;

    // Replaces a carried image by a file's. False leaves the set as it was, with the reason in
    // LoadProblem().
    virtual bool LoadFromFile(const wxString& path, unsigned slot) = 0;
    // Why the last LoadFromFile refused its file; empty after one that loaded.
    const ImageFileProblem& LoadProblem() const { return m_problem; }
    // Empty: no image chosen.
    virtual wxString GetVersion() const = 0;
    virtual unsigned GetImageCount() const = 0;
    // Bytes; the DSP set counts 32-bit words.
    virtual uint32_t GetImageSize(unsigned index) const = 0;
    // nullptr: no image.
    virtual const void* GetImageData(unsigned index) = 0;

protected:
    CUpgradeData() = default;
    CUpgradeData(const CUpgradeData&) = delete;
    CUpgradeData& operator=(const CUpgradeData&) = delete;

    // S2 records of the file into buffer, which holds the regions one after the other. False with
    // problem telling why; elsewhere is the reason for a file whose records lie outside the regions.
    static bool ReadSRecords(const wxString& path, uint8_t* buffer, const MemoryRegion* regions, size_t count,
                             const CUserText& elsewhere, ImageFileProblem& problem);
    // A whole image of region.size bytes, erased (FFh) where the file places nothing; none if
    // the file does not load. Read into a buffer of its own, so that a file failing half-way
    // never leaves a partial image in force.
    static std::unique_ptr<uint8_t[]> ReadSRecordImage(const wxString& path, const MemoryRegion& region,
                                                       const CUserText& elsewhere, ImageFileProblem& problem);
    static size_t DecodeHex(const std::string& text, uint8_t* buffer, size_t capacity);
    // Hands the file's lines to onLine in order. False if the file cannot be read or a line is
    // longer than maxLine (problem says so), or when onLine says so (problem left to it).
    static bool ReadTextLines(const wxString& path, size_t maxLine,
                              const std::function<bool(const std::string&)>& onLine, ImageFileProblem& problem);

    ImageFileProblem m_problem;
};
