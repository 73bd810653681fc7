#include "common/OutsideText.h"

namespace
{
bool BreaksOrReorders(unsigned value)
{
    return value == 0x2028 || value == 0x2029 || value == 0x200E || value == 0x200F ||
           (value >= 0x202A && value <= 0x202E) || (value >= 0x2066 && value <= 0x2069);
}
} // namespace

wxString EscapeOutsideText(const wxString& text)
{
    wxString shown;
    shown.reserve(text.length());
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it)
    {
        const wxUniChar c = *it;
        const unsigned value = c.GetValue();
        if (value < 0x20 || value == 0x7F || (value >= 0x80 && value < 0xA0))
            shown += wxString::Format("\\x%02X", value);
        else if (BreaksOrReorders(value))
            shown += wxString::Format("\\u%04X", value);
        else
            shown += c;
    }
    return shown;
}

wxString EscapeOutsideBytes(const std::string& bytes)
{
    wxString shown;
    shown.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size())
    {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        // The length of the sequence the lead byte starts, and the least code it may stand for.
        size_t length = 1;
        unsigned code = lead;
        unsigned least = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, code = lead & 0x1F, least = 0x80;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, code = lead & 0x0F, least = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, code = lead & 0x07, least = 0x10000;
        else if (lead >= 0x80)
            length = 0;
        bool valid = length > 0 && i + length <= bytes.size();
        for (size_t k = 1; valid && k < length; ++k)
        {
            const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        valid = valid && code >= least && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (!valid)
        {
            shown += wxString::Format("\\x%02X", static_cast<unsigned>(lead));
            ++i;
            continue;
        }
        shown += EscapeOutsideText(wxString(wxUniChar(code)));
        i += length;
    }
    return shown;
}
