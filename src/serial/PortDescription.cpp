/*
 * Works on port descriptions that are already filled in and reads nothing from the system itself.
 * It recognises CH340-type adapters by their ids, joins the known fields into one line for
 * display, escapes text that came from outside, and decides whether an adapter that came back is
 * the one that was lost. The id tests compare strings exactly, so they rely on the readers storing
 * lower-case ids: "1A86" would not match.
 */
#include "serial/PortDescription.h"

namespace
{
// CH340, CH341 in serial mode and CH340K: the adapters that brltty's udev rules take for braille
// displays.
const char* const WCH_VENDOR = "1a86";
const char* const WCH_SERIAL_PRODUCTS[] = {"7523", "5523", "7522"};

// The prefix test ignores case and compares characters, not words: "FTDI" with "ftdi cable" gives
// "ftdi cable", while "FTDI" with "FT232R" gives "FTDI FT232R". An empty part adds no stray space.
wxString Joined(const wxString& first, const wxString& second)
{
    if (first.empty())
        return second;
    if (second.empty() || second.Lower().StartsWith(first.Lower()))
        return second.empty() ? first : second;
    return first + " " + second;
}
}

bool PortDescription::IsCh34x() const
{
    if (vendorId != WCH_VENDOR)
        return false;
    for (const char* product : WCH_SERIAL_PRODUCTS)
    {
        if (productId == product)
            return true;
    }
    return false;
}

wxString MakerAndProduct(const PortDescription& port)
{
    return Joined(port.manufacturer, port.product);
}

wxString DescribeText(const PortDescription& port)
{
    wxString text;
    switch (port.kind)
    {
    case PortKind::UsbAdapter:
        text = "USB " + port.vendorId + ":" + port.productId;
        if (!MakerAndProduct(port).empty())
            text += ", " + MakerAndProduct(port);
        if (!port.serialNumber.empty())
            text += ", serial " + port.serialNumber;
        break;
    case PortKind::OnBoard:
        text = "on-board serial port";
        break;
    case PortKind::Other:
        text = "serial port";
        break;
    case PortKind::Unknown:
        text = "not listed by the system";
        break;
    }
    if (!port.friendlyName.empty())
        text += ", " + port.friendlyName;
    if (!port.driver.empty())
        text += ", driver " + port.driver;
    return text;
}

// Trimming comes first, so the newline that ends a sysfs attribute is dropped and not shown as
// \x0A. A tab inside the text becomes \x09, and the range 0x80 to 0x9F is escaped like the
// controls below 0x20.
wxString CleanOutsideText(const wxString& text)
{
    wxString trimmed = text;
    trimmed.Trim().Trim(false);
    wxString clean;
    for (wxString::const_iterator it = trimmed.begin(); it != trimmed.end(); ++it)
    {
        const wxUniChar c = *it;
        const unsigned value = c.GetValue();
        if (value < 0x20 || value == 0x7F || (value >= 0x80 && value < 0xA0))
            clean += wxString::Format("\\x%02X", value);
        else
            clean += c;
    }
    return clean;
}

bool IsSameAdapter(const PortDescription& lost, const PortDescription& candidate)
{
    if (lost.kind != PortKind::UsbAdapter || candidate.kind != PortKind::UsbAdapter)
        return false;
    if (lost.vendorId != candidate.vendorId || lost.productId != candidate.productId)
        return false;
    // Two adapters of one make without serial numbers differ only by where they are plugged in.
    if (!lost.serialNumber.empty())
        return lost.serialNumber == candidate.serialNumber;
    // Two empty positions would compare equal, so an unknown position must count as no match.
    return !lost.usbPosition.empty() && lost.usbPosition == candidate.usbPosition;
}
