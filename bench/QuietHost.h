// A loader host for the benchmarks: no display, no questions (a failure ends the load), and
// real pauses, so the waits the protocol prescribes count in the figures.
#pragma once

#include "serial/LoadHost.h"

#include <wx/utils.h>

class QuietHost : public CLoadHost
{
public:
    void SetMessage(const wxString&) override {}
    void SetSegments(const double*, int) override {}
    void SetSegment(int) override {}
    void SetProgress(int) override {}
    void StartProgress(int, int) override {}
    RetryChoice AskRetry(const wxString&) override { return RetryChoice::Terminate; }
    bool AskPowerCycle() override { return false; }
    bool IsCancelled() const override { return false; }
    bool Pause(unsigned milliseconds) override
    {
        wxMilliSleep(milliseconds);
        return true;
    }
};
