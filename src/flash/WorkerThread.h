// A joinable thread that runs one function: a unit's worker, or a port's on the bench.
#pragma once

#include <wx/thread.h>

#include <functional>
#include <utility>

class CWorkerThread : public wxThread
{
public:
    explicit CWorkerThread(std::function<void()> body) : wxThread(wxTHREAD_JOINABLE), m_body(std::move(body)) {}

protected:
    ExitCode Entry() override
    {
        m_body();
        return nullptr;
    }

private:
    std::function<void()> m_body;
};
