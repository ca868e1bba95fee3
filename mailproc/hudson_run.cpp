#include "mailproc/hudson_run.h"

#include "mailproc/run_state.h"
#include "msgbase/hudson_sort.h"
#include "shared/config.h"
#include "shared/screen.h"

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

// The in-memory options of the rest of the run; never written back.
void setOptions(std::uint16_t on, std::uint16_t off) {
    config.msgBaseOptions = static_cast<std::uint16_t>((config.msgBaseOptions | on) & ~off);
}

bool hudsonSortDue(std::uint16_t options) {
    return (config.msgBaseOptions & options) != 0 && runStatistics.hudsonWritten != 0 && mailBombStop == 0;
}

void sortRunBase(int restoreSharing) {
    sortAndLinkHudson(hudsonWriter.base, runStatistics.firstNewHeader, restoreSharing);
    screenNewLine();
}

}  // namespace

HudsonWriter hudsonWriter = makeRunWriter();

bool sortHudsonAfterToss() {
    if (!hudsonSortDue(MB_SORT_NEW | MB_UPDATE_REPLY_CHAINS)) return false;
    bool relink = false;
    if (config.msgBaseOptions & MB_SHARING) {
        relink = (config.msgBaseOptions & MB_UPDATE_REPLY_CHAINS) != 0;
        setOptions(0, MB_UPDATE_REPLY_CHAINS);
    }
    if (config.msgBaseOptions & (MB_SORT_NEW | MB_UPDATE_REPLY_CHAINS)) sortRunBase(0);
    return relink;
}

void relinkHudsonAfterMerge() {
    setOptions(MB_UPDATE_REPLY_CHAINS, MB_SHARING | MB_SORT_NEW);
    sortRunBase(1);
}

void linkHudsonAfterImport() {
    if (!hudsonSortDue(MB_UPDATE_REPLY_CHAINS)) return;
    const int sharing = (config.msgBaseOptions & MB_SHARING) ? 1 : 0;
    setOptions(0, MB_SHARING | MB_SORT_NEW);
    sortRunBase(sharing);
}
