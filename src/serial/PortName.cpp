#include "serial/PortName.h"

#include <wx/wxcrt.h>

namespace
{
bool IsDigit(wxUniChar c)
{
    return c >= '0' && c <= '9';
}

int Sign(long long value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}
}

wxString PortDevicePath(const wxString& portName)
{
#ifdef _WIN32
    if (portName.StartsWith("\\\\"))
        return portName;
    return "\\\\.\\" + portName;
#else
    if (portName.StartsWith("/"))
        return portName;
    return "/dev/" + portName;
#endif
}

int ComparePortNames(const wxString& first, const wxString& second)
{
    size_t i = 0;
    size_t j = 0;
    while (i < first.length() && j < second.length())
    {
        if (IsDigit(first[i]) && IsDigit(second[j]))
        {
            // Compare the runs of digits by value: leading zeros aside, the longer run is larger,
            // and runs of one length compare digit by digit.
            size_t endFirst = i;
            size_t endSecond = j;
            while (endFirst < first.length() && IsDigit(first[endFirst]))
                ++endFirst;
            while (endSecond < second.length() && IsDigit(second[endSecond]))
                ++endSecond;
            size_t startFirst = i;
            size_t startSecond = j;
            while (startFirst + 1 < endFirst && first[startFirst] == '0')
                ++startFirst;
            while (startSecond + 1 < endSecond && second[startSecond] == '0')
                ++startSecond;
            const size_t lengthFirst = endFirst - startFirst;
            const size_t lengthSecond = endSecond - startSecond;
            if (lengthFirst != lengthSecond)
                return lengthFirst < lengthSecond ? -1 : 1;
            const int digits = first.Mid(startFirst, lengthFirst).Cmp(second.Mid(startSecond, lengthSecond));
            if (digits != 0)
                return Sign(digits);
            i = endFirst;
            j = endSecond;
            continue;
        }
        const wxChar a = static_cast<wxChar>(wxToupper(static_cast<wxChar>(first[i])));
        const wxChar b = static_cast<wxChar>(wxToupper(static_cast<wxChar>(second[j])));
        if (a != b)
            return a < b ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < first.length() || j < second.length())
        return i < first.length() ? 1 : -1;
    // Equal but for case or leading zeros: any fixed order will do, the plain one keeps it stable.
    return Sign(first.Cmp(second));
}
