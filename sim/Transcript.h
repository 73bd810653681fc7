// Optional record of every exchange, for finding out why a test run failed.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Owns the open file and closes it when destroyed. Copying is deleted because two copies would
// close the same file twice.
class Transcript {
public:
    Transcript() = default;
    ~Transcript();
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    bool Open(const std::string& path);
    void Received(const uint8_t* data, size_t length);
    void Sent(const uint8_t* data, size_t length);
    void Note(const std::string& text);

private:
    void Bytes(const char* direction, const uint8_t* data, size_t length);
    FILE* m_file = nullptr;
    // Taken at construction, so the times count from there and not from Open.
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};
