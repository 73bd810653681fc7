// Feeds a fuzzer's input to a line reader in chunks whose size the input's first
// byte chooses, so that line ends split across chunks are exercised as well.
#pragma once

#include "firmware/LineSplitter.h"

#include <cstddef>
#include <cstdint>

template <class OnLine>
bool FeedLines(const uint8_t* data, size_t size, size_t maxLine, OnLine&& onLine)
{
    if (size == 0)
        return true;
    size_t chunk = 1 + data[0] % 97;
    CLineSplitter splitter(maxLine);
    for (size_t at = 1; at < size; at += chunk)
    {
        size_t count = size - at < chunk ? size - at : chunk;
        if (!splitter.Feed(reinterpret_cast<const char*>(data + at), count, onLine))
            return false;
    }
    return splitter.Finish(onLine);
}
