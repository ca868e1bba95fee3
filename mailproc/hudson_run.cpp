#include "mailproc/hudson_run.h"

#include "mailproc/run_state.h"
#include "msgbase/hudson_sort.h"
#include "shared/config.h"
#include "shared/screen.h"

namespace {

// The writer raises the pending count of every message it takes; at each
// commit the count of Hudson messages catches up with it. What the messages
// were (echomail, duplicates, bad mail) counts at the commit of the unit of
// work that brought them, which a unit that wrote nothing in Hudson has too.
class RunHudsonCounters : public HudsonRunCounters {
public:
    void messageWritten() override { ++runStatistics.pendingHudson; }
    void committed() override { runStatistics.hudsonWritten = runStatistics.pendingHudson; }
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
