// The scan of the netmail directory at the start of every command: what an
// interrupted run left behind goes, empty and orphaned messages are killed,
// handled ones move to their folders, the bundles announced by file-attach
// netmail are noted, and requests for the area manager are handed on. Then
// old mail bundles in the outbound are cleared away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/address.h"
#include "shared/message_buffer.h"

// The area manager, as the scan hands requests to it. Until the run installs
// it, no message counts as a request.
struct AreaMgrHandoff {
    bool (*isAreaMgrName)(std::string_view toName) = nullptr;
    // 0 when the request was done; the buffer is reused for the replies.
    int (*processAreaMgrRequest)(MessageBuffer& message) = nullptr;
};
void setAreaMgrHandoff(const AreaMgrHandoff& handoff);

// The run's table of mail bundles (runBundleTable) that the outbound bundles
// keep; the scan empties it and enters the bundles it finds announced. Until
// the run installs it, nothing is entered.
struct BundleTableHook {
    void (*clear)() = nullptr;
    bool (*isFull)() = nullptr;
    void (*enter)(std::string_view name, const NodeAddress& from, const NodeAddress& to) = nullptr;
};
void setBundleTableHook(const BundleTableHook& hook);

// noAreaMgr non-zero leaves area-manager requests where they are.
void scanNetmailDirectory(int noAreaMgr);
// Answers the area-manager requests that lie in the netmail directory, as
// the scan does: after a tossed packet that brought some was committed.
void answerAreaMgrRequests();

// The bytes of the mail bundles that the scan found waiting for the node at
// this index of the run's node table.
std::uint32_t waitingBundleBytes(std::size_t nodeIndex);

// Bundles of other weekdays that are empty go; a D'Bridge outbound also loses
// the bundles no netmail announces (today's are cut to nothing instead).
void purgeOldBundles(const std::string& directory);
// purgeOldBundles for the directory and each of its *.PNT directories, which
// are removed when that leaves them empty.
void purgePointBundles(const std::string& directory);
