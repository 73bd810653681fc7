// CRC-32 as zlib computes it (reflected 0xEDB88320): the checksum the unit's loaders report.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t Crc32(const uint8_t* data, size_t length);
