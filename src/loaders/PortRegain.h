// A port whose device went away in the middle of a run (a USB adapter pulled from its socket, or
// a loose plug): the user is told, the port is watched until the device is back, and it is opened
// again as it was, so that the same run carries on where the user would otherwise have to start
// again.
#pragma once

#include "loaders/LoadHost.h"
#include "serial/ComPort.h"


// How often the wait looks for the returning device.
const unsigned PORT_REGAIN_POLL_MS = 250;

// For a port that is Lost: closes it, asks the host whether to wait (AwaitPort), then looks a few times a
// second for the device under its old name, or (a USB adapter on Linux) for the same adapter under
// another name, by its serial number or bus position, and opens it at the bit rate it had (the
// wire trace goes on). True once the port is open again, after host.PortBack; false when the host
// would not wait, gave up the wait or was cancelled. True at once for a port that is not Lost.
bool RegainPort(CComPort& port, CLoadHost& host);

// The one home of "after a lost port, regain it and ask again" for an exchange that may simply be
// done again (a read of the unit, a settings transfer from the start): does the exchange, and as
// long as it ended on a port that was lost and is regained, does it again. Its last result.
template <typename Exchange>
auto ExchangeRegainingPort(CComPort& port, CLoadHost& host, Exchange exchange) -> decltype(exchange())
{
    auto result = exchange();
    while (port.Lost() && RegainPort(port, host))
        result = exchange();
    return result;
}
