/*
 * Prints what is known of the machine's serial ports and turns the outcome into an exit status.
 * The descriptions, checks and explanations come from the port core; the code here chooses between
 * JSON and aligned text, indents paragraphs and flushes standard output before returning. Port
 * names and explanations go through Text on their way out, and new output should do the same.
 */
#include "flash/PortCommands.h"

#include "flash/Console.h"
#include "flash/FlashCommandLine.h"
#include "serial/PortDescription.h"
#include "serial/PortDiagnosis.h"
#include "serial/UnitProtocol.h"
#include "settings/UnitSettings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>

namespace
{
std::string Text(const wxString& text)
{
    return TerminalText(text);
}

const char* KindName(PortKind kind)
{
    switch (kind)
    {
    case PortKind::UsbAdapter:
        return "usb";
    case PortKind::OnBoard:
        return "on-board";
    case PortKind::Other:
        return "other";
    case PortKind::Unknown:
        break;
    }
    return "unknown";
}

// Each entry has name, path and kind; the other keys appear only when the port has a value, so a
// reader must test for them. The JSON object sorts its keys, so the order of the calls does not
// show in the output.
nlohmann::json PortJson(const PortDescription& port)
{
    nlohmann::json entry;
    entry["name"] = Text(port.name);
    entry["path"] = Text(port.devicePath);
    entry["kind"] = KindName(port.kind);
    auto add = [&entry](const char* key, const wxString& value) {
        if (!value.empty())
            entry[key] = Text(value);
    };
    add("vendor_id", port.vendorId);
    add("product_id", port.productId);
    add("manufacturer", port.manufacturer);
    add("product", port.product);
    add("serial_number", port.serialNumber);
    add("driver", port.driver);
    add("friendly_name", port.friendlyName);
    add("hardware_id", port.hardwareId);
    return entry;
}

// A paragraph indented under its port; its own lines (a command to type) a little further.
void PrintParagraph(const wxString& paragraph)
{
    // The '\0' turns off wxSplit's escape character, a backslash by default, so backslashes in a
    // path stay as they are.
    const wxArrayString lines = wxSplit(paragraph, '\n', '\0');
    for (size_t i = 0; i < lines.size(); ++i)
        std::cout << "  " << (i > 0 && !lines[i].StartsWith(" ") ? "  " : "") << Text(lines[i]) << "\n";
}

}

int ListPorts(bool json)
{
    const std::vector<PortDescription> ports = DescribePorts();
    if (json)
    {
        nlohmann::json list = nlohmann::json::array();
        for (const PortDescription& port : ports)
            list.push_back(PortJson(port));
        // Outside strings are valid UTF-8 by now; replace rather than throw should one not be.
        std::cout << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
        return EXIT_ALL_OK;
    }
    // The column is the longest name plus two: with COM3 and COM12 width is 5, so three spaces
    // follow COM3 and two follow COM12. Both loops must measure the same Text(port.name), or the
    // unsigned subtraction could wrap.
    size_t width = 0;
    for (const PortDescription& port : ports)
        width = std::max(width, Text(port.name).size());
    for (const PortDescription& port : ports)
    {
        const std::string name = Text(port.name);
        std::cout << name << std::string(width + 2 - name.size(), ' ') << Text(DescribeText(port)) << "\n";
    }
    std::cout.flush();
    return EXIT_ALL_OK;
}

int Doctor(const std::vector<std::string>& ports)
{
    wxArrayString names;
    for (const std::string& port : ports)
        names.push_back(wxString::FromUTF8(port.c_str()));
    const PortsCheck check = CheckPorts(names);
    LogPortsCheck(check);
    for (const PortDiagnosis& port : check.ports)
    {
        const double saved = LatencyTimerSavingSeconds(port.latencyTimerHeldMs, LOW_LATENCY_TIMER_MS, UNIT_BIT_RATE);
        LogLatencyTimer(port.port, port.latencyTimerHeldMs, saved);
        std::cout << Text(port.port.name) << ": " << Text(DescribeText(port.port)) << "\n";
        for (const wxString& paragraph : ExplainPortDiagnosis(port))
            PrintParagraph(paragraph);
        for (const wxString& paragraph : ExplainLatencyTimer(port, saved))
            PrintParagraph(paragraph);
        std::cout << "\n";
    }
    // What belongs to no port: the machine has none, or an adapter lost its port.
    PortsCheck rest = check;
    // With listedAll left true, the emptied list would look like a machine without ports. The exit
    // status below still comes from the full check.
    rest.ports.clear();
    rest.listedAll = check.listedAll && check.ports.empty();
    for (const wxString& paragraph : ExplainPortsCheck(rest))
        PrintParagraph(paragraph);
    std::cout.flush();
    return check.AllUsable() ? EXIT_ALL_OK : EXIT_MODULE_FAILED;
}

int DoctorLoopback(const std::string& port)
{
    const LoopbackResult result = CheckLoopback(wxString::FromUTF8(port.c_str()));
    for (const wxString& paragraph : ExplainLoopback(result))
        PrintParagraph(paragraph);
    std::cout.flush();
    return result.Intact() ? EXIT_ALL_OK : EXIT_MODULE_FAILED;
}
