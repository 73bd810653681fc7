// A private temporary folder, removed with all it holds when the object goes: names in it, files
// written into it.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

class TempDir
{
public:
    // Throws when no folder can be made: nothing a test does in it would mean anything.
    TempDir()
    {
#ifdef _WIN32
        // No mkdtemp on Windows: a name of our own under the user's temporary folder, taken
        // only if the folder did not exist yet.
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (unsigned attempt = 0; attempt < 1000 && m_path.empty(); ++attempt)
        {
            const std::filesystem::path candidate =
                base / ("k3xx-test-" + std::to_string(std::rand()) + "_" + std::to_string(attempt));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error))
                m_path = candidate.generic_string();
        }
        if (m_path.empty())
            throw std::runtime_error("cannot make a temporary folder under " + base.generic_string());
#else
        char pattern[] = "/tmp/k3xx-test-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error(std::string("cannot make a temporary folder: ") + std::strerror(errno));
        m_path = pattern;
#endif
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder itself.
    const std::string& Path() const { return m_path; }
    // A name in the folder.
    std::string Path(const std::string& name) const { return m_path + "/" + name; }
    std::string operator/(const std::string& name) const { return Path(name); }

    // Writes the file name in the folder; its path.
    std::string Write(const std::string& name, const std::string& content) const
    {
        std::string path = Path(name);
        std::ofstream out(path, std::ios::binary);
        out << content;
        return path;
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& content) const
    {
        return Write(name, std::string(content.begin(), content.end()));
    }

private:
    std::string m_path;
};
