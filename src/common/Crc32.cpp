#include "common/Crc32.h"

#include <zlib.h>

#include <algorithm>

uint32_t Crc32(const void* data, size_t length)
{
    // zlib takes lengths as uInt: feed large images in pieces.
    const Bytef* bytes = static_cast<const Bytef*>(data);
    uLong crc = crc32(0L, Z_NULL, 0);
    while (length > 0)
    {
        const uInt piece = static_cast<uInt>(std::min<size_t>(length, 1u << 30));
        crc = crc32(crc, bytes, piece);
        bytes += piece;
        length -= piece;
    }
    return static_cast<uint32_t>(crc);
}
