/*
 * Turns the findings of CheckPorts into paragraphs for the user and lines for the log, and runs
 * the loopback test of a port and cable. One PortsCheck feeds both ExplainPortsCheck and
 * LogPortsCheck, which read its verdicts and change nothing. The latency timer functions compare
 * the time an adapter holds back replies with LOW_LATENCY_TIMER_MS and speak up only above it.
 * CheckLoopback fills a LoopbackResult with one entry per bit rate, or a single entry if the port
 * does not open, and ExplainLoopback turns that into advice. The explaining functions return their
 * text and leave showing it to the caller.
 */
#include "serial/PortDiagnosis.h"

#include "serial/ComPort.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <vector>

namespace
{
// Compared exactly, case included, with the program name of a holder, so it must be spelled as the
// process calls itself.
const char* const MODEM_MANAGER = "ModemManager";
// Only named in the advice to the user; nothing here writes the file.
const char* const MODEM_MANAGER_RULES_FILE = "/etc/udev/rules.d/99-k3xx-serial.rules";

// The loopback check: each pattern at each rate. Every byte value once, so that a stuck or
// swapped data bit shows, then alternating bits, which a marginal cable or bit rate garbles first.
const int LOOPBACK_RATES[] = {9600, 115200};
// 320 bytes: the 256 byte values, then 64 bytes of alternating bits.
const int LOOPBACK_PATTERN_BYTES = 256 + 64;
// Time for the bytes to come back once the last has left the PC.
const int LOOPBACK_MARGIN_MS = 500;

// Positions 0 to 255 hold their own index. The filling starts at size 256, which is even, so 0x55
// comes first and 0xAA last, at position 319. No two neighbouring bytes are equal, which lets the
// comparison in CheckLoopback notice a lost byte.
std::vector<unsigned char> LoopbackPattern()
{
    std::vector<unsigned char> pattern;
    for (int value = 0; value < 256; ++value)
        pattern.push_back(static_cast<unsigned char>(value));
    while (static_cast<int>(pattern.size()) < LOOPBACK_PATTERN_BYTES)
        pattern.push_back(pattern.size() % 2 == 0 ? 0x55 : 0xAA);
    return pattern;
}

wxString YesNo(bool value)
{
    return value ? "yes" : "no";
}

// The order of the tests matters, as each branch relies on the ones before it. Without a group
// there is only the reason to give; then comes a user missing from the group, then a login session
// older than the membership. What remains is a user with the group in force, so the device's mode
// is what stands in the way.
void ExplainPermission(const PortDiagnosis& port, wxArrayString& text)
{
    const wxString& name = port.port.name;
    if (port.group.empty())
        text.push_back(wxString::Format(_("%s cannot be opened: %s."), name, port.reason));
    else if (!port.userInGroup)
        text.push_back(wxString::Format(_("%s belongs to the group %s, and the user %s is not a member of it. To fix "
                                          "it, run:\n    sudo usermod -aG %s %s\nthen log out and log in again."),
                                        name, port.group, port.user, port.group, port.user));
    else if (!port.sessionInGroup)
        text.push_back(wxString::Format(_("%s belongs to the group %s. The user %s was added to it, but this login "
                                          "session began before that: log out and log in again (or restart the "
                                          "computer)."),
                                        name, port.group, port.user));
    else
        text.push_back(wxString::Format(_("%s belongs to the group %s, and the user %s is a member of it, but the "
                                          "device does not let its group read and write it (mode %s)."),
                                        name, port.group, port.user, port.mode));
}

// Adds one paragraph per holder, or a single general one when no holder is known; the loop then
// has nothing to run over.
void ExplainInUse(const PortDiagnosis& port, wxArrayString& text)
{
    const wxString& name = port.port.name;
    if (port.holders.empty())
        // Windows names no holder, nor does Linux one of another user.
        text.push_back(wxString::Format(_("%s is in use by another program. Close terminal programs and other "
                                          "loaders, and try again."),
                                        name));
    for (const PortHolder& holder : port.holders)
    {
        // ModemManager gets its own advice because it lets go of the port by itself after probing,
        // and because a udev rule can keep it away, whereas another program has to be closed.
        if (holder.program == MODEM_MANAGER)
            text.push_back(wxString::Format(
                _("%s is in use by ModemManager (process %ld), which probes every new serial adapter for several "
                  "seconds. Wait a minute and try again. To make ModemManager leave this port alone for good, put "
                  "this line into the file %s:\n    %s\nthen run:\n    sudo udevadm control --reload-rules && sudo "
                  "udevadm trigger"),
                name, holder.pid, MODEM_MANAGER_RULES_FILE, ModemManagerIgnoreRule(port.port)));
        else
            text.push_back(wxString::Format(_("%s is in use by %s (process %ld). Close that program and try again."),
                                            name, holder.program, holder.pid));
    }
}

// Shared by the warning about a port that may vanish and the message about an adapter that has
// already lost its port, so both give the same steps.
wxString BrlttyRemedy()
{
    return _("brltty (the braille display service) takes CH340/CH341 adapters for braille displays. If no braille "
             "display is used, remove it:\n    sudo apt remove brltty\nthen unplug the adapter and plug it in again.");
}
}

// An empty chosenPort passes CheckPorts an empty list, not a list with an empty name in it. The
// result is logged here, so a caller need not call LogPortsCheck again.
PortsCheck CheckPortsAfterSearch(const wxString& chosenPort)
{
    wxArrayString names;
    if (!chosenPort.empty())
        names.push_back(chosenPort);
    const PortsCheck check = CheckPorts(names);
    LogPortsCheck(check);
    return check;
}

bool PortsCheck::AllUsable() const
{
    // std::all_of is true for an empty range, so a check without ports has to be refused first. An
    // adapter without a port also spoils the result, even if every listed port is usable.
    if (ports.empty() || !adaptersWithoutPort.empty())
        return false;
    return std::all_of(ports.begin(), ports.end(),
                       [](const PortDiagnosis& port) { return port.verdict == PortVerdict::Usable; });
}

// With USB ids the rule matches every adapter of that make, whatever name it gets: 0403 and 6001
// give ATTRS{idVendor}=="0403", ATTRS{idProduct}=="6001". Otherwise it matches the kernel's name
// for the port, which has no directory, so /dev/ttyS0 is cut to ttyS0.
wxString ModemManagerIgnoreRule(const PortDescription& port)
{
    if (port.kind == PortKind::UsbAdapter && !port.vendorId.empty() && !port.productId.empty())
        return wxString::Format("ATTRS{idVendor}==\"%s\", ATTRS{idProduct}==\"%s\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"",
                                port.vendorId, port.productId);
    return wxString::Format("KERNEL==\"%s\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"", port.name.AfterLast('/'));
}

// Gives a fragment to put into a sentence or after a port name, not a full sentence, and an empty
// string for a usable port. Two holders read "in use by screen (pid 812), minicom (pid 907)".
wxString PortProblemText(const PortDiagnosis& port)
{
    switch (port.verdict)
    {
    case PortVerdict::Usable:
        return wxString();
    case PortVerdict::InUse:
    {
        if (port.holders.empty())
            return "in use by another program";
        wxString text = "in use by ";
        for (size_t i = 0; i < port.holders.size(); ++i)
            text += wxString::Format("%s%s (pid %ld)", i == 0 ? "" : ", ", port.holders[i].program, port.holders[i].pid);
        return text;
    }
    // The other verdicts are described by the reason that the check recorded, with a general
    // phrase if it recorded none.
    default:
        break;
    }
    return port.reason.empty() ? wxString("it did not open") : port.reason;
}

wxArrayString ExplainPortDiagnosis(const PortDiagnosis& port)
{
    wxArrayString text;
    const wxString& name = port.port.name;
    // There is no default branch: a new verdict needs its own case here, or the port gets no
    // paragraph about its state.
    switch (port.verdict)
    {
    case PortVerdict::Usable:
        text.push_back(wxString::Format(_("%s can be used."), name));
        break;
    case PortVerdict::Missing:
        text.push_back(
            wxString::Format(_("%s does not exist: the adapter was unplugged, or the name is wrong."), name));
        break;
    case PortVerdict::NotSerial:
        text.push_back(wxString::Format(_("%s is not a serial port."), name));
        break;
    case PortVerdict::NoPermission:
        ExplainPermission(port, text);
        break;
    case PortVerdict::InUse:
        ExplainInUse(port, text);
        break;
    case PortVerdict::OpenFailed:
        text.push_back(wxString::Format(_("%s cannot be opened: %s."), name, port.reason));
        break;
    }
    // Stands outside the switch because the risk does not depend on the verdict: a port that can
    // be used now gets the warning too.
    if (port.brlttyRisk)
    {
        text.push_back(wxString::Format(_("%s is a CH340/CH341 adapter, and brltty is installed on this computer: "
                                          "it may take the adapter, and the port then vanishes."),
                                        name));
        text.push_back(BrlttyRemedy());
    }
    return text;
}

wxArrayString ExplainPortsCheck(const PortsCheck& check)
{
    wxArrayString text;
    // The sentence is true only if all ports were asked for, not when a named port was checked. It
    // is also held back when an adapter without a port was found, since the paragraph about that
    // adapter explains the situation better.
    if (check.listedAll && check.ports.empty() && check.adaptersWithoutPort.empty())
        text.push_back(_("No serial port was found on this computer."));
    for (const PortDiagnosis& port : check.ports)
    {
        for (const wxString& paragraph : ExplainPortDiagnosis(port))
            text.push_back(paragraph);
    }
    for (const AdapterWithoutPort& adapter : check.adaptersWithoutPort)
    {
        text.push_back(wxString::Format(_("A CH340/CH341 USB serial adapter (%s:%s) is plugged in but has no serial "
                                          "port."),
                                        adapter.vendorId, adapter.productId));
        // Without brltty installed, the advice to remove it would be pointless, so the user is
        // sent to the kernel's log for the cause.
        if (check.brlttyInstalled)
            text.push_back(BrlttyRemedy());
        else
            text.push_back(_("Unplug the adapter and plug it in again; if the port does not come back, the kernel's "
                             "log (sudo dmesg) says why."));
    }
    return text;
}

void LogPortsCheck(const PortsCheck& check)
{
    // Unlike ExplainPortsCheck, this line is logged even when adapters without a port exist; they
    // follow in the last loop.
    if (check.listedAll && check.ports.empty())
        wxLogMessage("no serial ports to check");
    for (const PortDiagnosis& port : check.ports)
    {
        const wxString& name = port.port.name;
        wxLogMessage("port %s: %s", name, DescribeText(port.port));
        switch (port.verdict)
        {
        case PortVerdict::Usable:
            wxLogMessage("port %s: usable", name);
            break;
        case PortVerdict::NoPermission:
            wxLogMessage("port %s: %s; group %s, mode %s, user %s in group: %s, in this session: %s", name,
                         port.reason, port.group, port.mode, port.user, YesNo(port.userInGroup),
                         YesNo(port.sessionInGroup));
            break;
        // The holders go on lines of their own after the reason, so the reason is still logged
        // when no holder is known.
        case PortVerdict::InUse:
            wxLogMessage("port %s: %s", name, port.reason);
            for (const PortHolder& holder : port.holders)
                wxLogMessage("port %s: held by %s (pid %ld)", name, holder.program, holder.pid);
            break;
        default:
            wxLogMessage("port %s: %s", name, port.reason);
            break;
        }
        if (port.brlttyRisk)
            wxLogMessage("port %s: ch340/ch341 adapter and brltty installed", name);
    }
    // The bound driver appears only in the log, where it shows what has hold of the adapter's
    // interface; "none" stands for an empty name.
    for (const AdapterWithoutPort& adapter : check.adaptersWithoutPort)
        wxLogMessage("usb adapter %s:%s has no serial port (interface driver %s)", adapter.vendorId, adapter.productId,
                     adapter.boundDriver.empty() ? wxString("none") : adapter.boundDriver);
}

// Judges by the time in force while the port is held, not by the system's setting in
// port.port.latencyTimerMs. A timer exactly at LOW_LATENCY_TIMER_MS does not count as slow, and a
// port that is not usable is never reported.
bool LatencyTimerSlowsReplies(const PortDiagnosis& port)
{
    return port.verdict == PortVerdict::Usable && port.latencyTimerHeldMs > LOW_LATENCY_TIMER_MS;
}

// Returns an empty array when there is nothing to complain of, otherwise the finding followed by
// the remedy. secondsSaved is the caller's estimate and is only printed.
wxArrayString ExplainLatencyTimer(const PortDiagnosis& port, double secondsSaved)
{
    wxArrayString text;
    if (!LatencyTimerSlowsReplies(port))
        return text;
#ifdef _WIN32
    // Completes the bracket in the message below, after "its latency timer,", so both variants
    // must read on from there.
    const char* const setting = "a setting of its driver";
#else
    const char* const setting = "and the loader could not set it lower";
#endif
    text.push_back(wxString::Format("%s: its USB adapter holds every short reply of the unit for up to %d ms (its "
                                    "latency timer, %s). At %d ms a main load with the settings kept would take "
                                    "about %.1f s less.",
                                    port.port.name, port.latencyTimerHeldMs, setting, LOW_LATENCY_TIMER_MS,
                                    secondsSaved));
    text.push_back(LatencyTimerRemedy(port.port));
    return text;
}

// Three outcomes: nothing is logged if both the system's setting and the held value are low; a
// plain note if only the setting is high; the cost and the remedy if the held value is high. A
// port set to 16 ms but held at 1 ms, with the limit between them, gets the note, because replies
// are not delayed while the loader has it.
void LogLatencyTimer(const PortDescription& port, int heldMs, double secondsSaved)
{
    if (port.latencyTimerMs <= LOW_LATENCY_TIMER_MS && heldMs <= LOW_LATENCY_TIMER_MS)
        return;
    if (heldMs <= LOW_LATENCY_TIMER_MS)
    {
        wxLogMessage("port %s: the adapter's latency timer is %d ms, %d ms while the loader holds the port", port.name,
                     port.latencyTimerMs, heldMs);
        return;
    }
    wxString remedy = LatencyTimerRemedy(port);
    // The remedy is written in several lines for the user; joining them keeps it within one log
    // message.
    remedy.Replace("\n", " ");
    wxLogMessage("port %s: the adapter's latency timer is %d ms: a main load with the settings kept takes about "
                 "%.1f s longer than at %d ms. %s",
                 port.name, heldMs, secondsSaved, LOW_LATENCY_TIMER_MS, remedy);
}

// A result without any rate is not intact, although std::all_of alone would say so. One rate that
// is silent, garbled or not opened is enough to fail the whole test.
bool LoopbackResult::Intact() const
{
    return !rates.empty() && std::all_of(rates.begin(), rates.end(), [](const LoopbackRate& rate) {
        return rate.outcome == LoopbackOutcome::Intact;
    });
}

// Sends the pattern at each rate through one open port and compares what comes back. It needs the
// transmit and receive lines joined at the far end; with a unit connected instead, the pattern
// would be sent to that unit.
LoopbackResult CheckLoopback(const wxString& portName)
{
    LoopbackResult result;
    result.port = portName;
    CComPort port;
    // Open only reports failure, so CheckPorts is asked for the cause. The single NotOpened entry
    // keeps rates from being empty and lets ExplainLoopback tell this case from a silent cable.
    if (!port.Open(portName, LOOPBACK_RATES[0]))
    {
        wxArrayString names;
        names.push_back(portName);
        const PortsCheck check = CheckPorts(names);
        // The list must be tested for emptiness before front() is called on it; an empty reason
        // gets the same general phrase.
        result.reason = check.ports.empty() || check.ports.front().reason.empty() ? wxString("it did not open")
                                                                                  : check.ports.front().reason;
        LoopbackRate rate;
        rate.outcome = LoopbackOutcome::NotOpened;
        result.rates.push_back(rate);
        wxLogMessage("loopback %s: not opened: %s", portName, result.reason);
        return result;
    }
    const std::vector<unsigned char> pattern = LoopbackPattern();
    for (int bitRate : LOOPBACK_RATES)
    {
        LoopbackRate rate;
        rate.bitRate = bitRate;
        rate.bytesSent = static_cast<int>(pattern.size());
        std::vector<unsigned char> back(pattern.size());
        // The order counts: the rate is set first, then the purge drops bytes left from the
        // previous rate, and only then is the pattern written. If one step fails, the later ones
        // and the read are skipped.
        if (port.SetBaudRate(bitRate) && port.Purge() && port.Write(pattern.data(), rate.bytesSent))
        {
            // The pattern comes back as it goes out: its last byte a moment after it left the PC,
            // where the read's time begins.
            port.Read(back.data(), rate.bytesSent, &rate.bytesBack, LOOPBACK_MARGIN_MS);
        }
        // Bytes are compared by position, so one lost byte makes all that follow count as wrong.
        // If byte 10 is lost, 319 of 320 come back and positions 10 to 318, 309 bytes, are wrong.
        for (int i = 0; i < rate.bytesBack; ++i)
        {
            if (back[i] != pattern[i])
                ++rate.bytesWrong;
        }
        // Garbled also covers an answer that is merely short: if just the last byte is missing,
        // 319 bytes are back and none is wrong, yet the rate is not intact.
        if (rate.bytesBack == 0)
            rate.outcome = LoopbackOutcome::Silent;
        else if (rate.bytesBack == rate.bytesSent && rate.bytesWrong == 0)
            rate.outcome = LoopbackOutcome::Intact;
        else
            rate.outcome = LoopbackOutcome::Garbled;
        wxLogMessage("loopback %s at %d: %d of %d bytes back, %d wrong", portName, bitRate, rate.bytesBack,
                     rate.bytesSent, rate.bytesWrong);
        result.rates.push_back(rate);
    }
    return result;
}

// Gives one paragraph per rate and then a single conclusion for the whole test. The flags remember
// what went wrong at any rate, since the conclusion is drawn only after the loop.
wxArrayString ExplainLoopback(const LoopbackResult& result)
{
    wxArrayString text;
    bool silent = false;
    bool garbled = false;
    for (const LoopbackRate& rate : result.rates)
    {
        switch (rate.outcome)
        {
        case LoopbackOutcome::NotOpened:
            text.push_back(wxString::Format(_("%s cannot be opened: %s."), result.port, result.reason));
            // No rate was tried, so neither further lines nor a conclusion about the cable would
            // have a basis.
            return text;
        case LoopbackOutcome::Intact:
            text.push_back(wxString::Format(_("%s at %d bit/s: the test pattern came back intact."), result.port,
                                            rate.bitRate));
            break;
        case LoopbackOutcome::Silent:
            silent = true;
            text.push_back(wxString::Format(_("%s at %d bit/s: nothing came back."), result.port, rate.bitRate));
            break;
        case LoopbackOutcome::Garbled:
            garbled = true;
            text.push_back(wxString::Format(_("%s at %d bit/s: %d of %d bytes came back, %d of them wrong."),
                                            result.port, rate.bitRate, rate.bytesBack, rate.bytesSent,
                                            rate.bytesWrong));
            break;
        }
    }
    // Damage outranks silence: bytes that came back at one rate prove that the lines are joined,
    // so the hint about pins 2 and 3 is no longer needed. Intact at 9600 but garbled at 115200
    // therefore ends with the faulty cable or adapter, and intact at one rate but silent at the
    // other with the hint.
    if (result.Intact())
        text.push_back(_("The port, the adapter and the cable carry data. If the unit still does not answer, check "
                         "that the cable is a straight-through cable and that the unit is switched on."));
    else if (garbled)
        text.push_back(_("What came back was damaged: the cable or the adapter is faulty."));
    else if (silent)
        text.push_back(_("Nothing came back: if pins 2 and 3 are joined at the end of the cable, the cable or the "
                         "adapter is broken."));
    return text;
}
