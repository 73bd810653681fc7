// Step classes that exist only in the tests, registered by name like the program's own.
#pragma once

#include "wizard/gui/UpgradeStep.h"

#include <atomic>
#include <bitset>

class SimplePanel;

// What the test steps saw; reset by each test.
struct TestStepRecord
{
    // CMaskStep0 .. CMaskStep13, as many as the program has steps: which of them do not apply
    std::bitset<14> skipped;
    int created[14] = {};
    int nextEnabledAsked = 0;

    // CTestOrderStep's page, and what CTestObserverStep saw of it when it was created
    SimplePanel* orderPanel = nullptr;
    std::atomic<bool> orderEntryEnded{false};
    bool observerSawEntryEnded = false;
    wxString observerSawMessage;
    int observerSawGauge = -1;
    int observerSawSegment = -1;
    bool observerSawRamp = false;

    // CTestAskStep / CTestBusyStep
    std::atomic<bool> workerWaiting{false};
    std::atomic<bool> workerEnded{false};
    std::atomic<int> workerAnswer{0};
    std::atomic<bool> workerLateAnswerIsCancel{false};

    void Reset();
};

extern TestStepRecord g_record;
