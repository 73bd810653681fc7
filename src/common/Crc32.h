// CRC-32 as zlib computes it (reflected 0xEDB88320, initial and final complement): what the units
// check images with, and what a wire trace summarises an image block by.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t Crc32(const void* data, size_t length);
