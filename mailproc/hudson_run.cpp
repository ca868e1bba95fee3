#include "mailproc/hudson_run.h"

#include "mailproc/run_state.h"

namespace {

// The writer raises the pending count of every message it takes; at each
// commit the committed counts catch up with their pending partners.
class RunHudsonCounters : public HudsonRunCounters {
public:
    void messageWritten() override { ++runStatistics.pendingHudson; }
    void committed() override {
        RunStatistics& s = runStatistics;
        s.hudsonWritten = s.pendingHudson;
        if (s.pendingEcho > s.echoWritten) s.echoWritten = s.pendingEcho;
        if (s.pendingDupes > s.dupesWritten) s.dupesWritten = s.pendingDupes;
        if (s.pendingBad > s.badWritten) s.badWritten = s.pendingBad;
    }
};

RunHudsonCounters runCounters;

HudsonWriter makeRunWriter() {
    HudsonWriter writer;
    writer.counters = &runCounters;
    return writer;
}

}  // namespace

HudsonWriter hudsonWriter = makeRunWriter();
