// Scan's unit of work: a mark that cannot be made at the commit of its batch
// (a base another program keeps locked) is made at the next start, never
// lost to a batch that follows, and its message is not taken again.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "mailproc/run_state.h"
#include "mailproc/scan_batch.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

ScanMark hudsonMark(std::uint32_t index) { return ScanMark{ScanMark::Hudson, index, {}, nullptr}; }

class ScanBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        config = ConfigRecord{};
        configDirectory = dir.path();
        setFieldText(config.outboundPath, dir.makeDir("outbound"));
        setFieldText(config.netmailPath, dir.makeDir("netmail"));
    }

    // Marks what is not refused, and notes it.
    ScanMarker marker() {
        return [this](const ScanMark& mark) {
            if (refused.count(mark.number)) return false;
            made.push_back(mark.number);
            return true;
        };
    }

    void runBatch(ScanBatch& batch, const std::vector<std::uint32_t>& indexes) {
        ASSERT_TRUE(batch.begin());
        for (std::uint32_t index : indexes) batch.add(hudsonMark(index));
    }

    TempDir dir;
    LogCapture log;
    std::set<std::uint32_t> refused;
    std::vector<std::uint32_t> made;
};

TEST_F(ScanBatchTest, AMarkThatFailedGoesWithTheNextBatchUntilItIsMade) {
    ScanBatch batch;
    refused = {2};
    runBatch(batch, {1, 2});
    EXPECT_EQ(batch.commit(marker()), 2);
    EXPECT_EQ(made, (std::vector<std::uint32_t>{1}));
    // The scan does not take the message again while its mark waits.
    EXPECT_TRUE(batch.holds(hudsonMark(2)));

    runBatch(batch, {3});
    EXPECT_EQ(batch.commit(marker()), 2);
    EXPECT_EQ(made, (std::vector<std::uint32_t>{1, 3}));

    // The run stops here; the next start makes the mark (a mark made
    // already is found made).
    refused.clear();
    made.clear();
    EXPECT_TRUE(recoverScanBatch(marker(), [](const std::vector<ScanMark>&) { return true; }));
    EXPECT_EQ(std::count(made.begin(), made.end(), 2u), 1);
    EXPECT_FALSE(platform::fileExists(dir.file(SCAN_MARKS_NAME)));
}

}  // namespace
