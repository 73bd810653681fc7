// Playing back the unit's side of a loader's wire trace: the unit answers each burst the loader
// sends with the bursts it sent after that burst in the trace, and stops at the first byte from
// the loader that differs from the trace.
//
// When to answer: the trace times received bytes when the loader read them, which can be long
// after they came (a detection reads its ports after a pause), so an answer sent that late may
// miss the loader's deadline. The unit answers at once, unless the loader dropped its input
// between its burst and the answer: then the answer waits until after that drop, half-way from
// the drop to the moment the loader read it.
//
// A port that the trace shows lost (the adapter pulled) is lost here too, once the unit has heard
// what the loader sent before: the adapter is pulled, and plugged back at the trace's next OPEN,
// so that the loader finds its port gone and back as it did. TraceFile.h tells which lines are
// played.
#pragma once

#include "Link.h"
#include "TraceFile.h"

enum class ReplayEnd { Complete, Differs, Interrupted };

// Plays trace on link; every note goes to the link's transcript and to standard error.
ReplayEnd Replay(Link& link, const ReplayTrace& trace);
