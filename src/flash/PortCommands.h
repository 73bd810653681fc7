// k3xx-flash ports and doctor: what each port is, and why one cannot be used. Data on standard
// output; the diagnosis is the core's (the wizard's not-found page shows the same).
#pragma once

#include <string>
#include <vector>

// Every port of the machine described, one line each (name first), or as a JSON array.
int ListPorts(bool json);

// Checks the given ports (every port without any) and prints for each whether this user can use
// it now, else why and the fix; EXIT_ALL_OK when all can be used, EXIT_MODULE_FAILED otherwise.
int Doctor(const std::vector<std::string>& ports);

// The loopback check on one port (pins 2 and 3 joined); EXIT_ALL_OK when the patterns came back
// intact at every rate.
int DoctorLoopback(const std::string& port);
