// Start-up of a run in-process: clamps, the netmail-board lookups, the run
// serials and the wait for the run lock under a fake clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/locks.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"

namespace {

bool shows(const RecordingSink& sink, const std::string& part) {
    for (const std::string& line : sink.finished)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// A node in a temporary directory with the run's services installed.
class StartUp : public ::testing::Test {
protected:
    void SetUp() override {
        layout_.root = dir_.path();
        record_ = makeNodeConfig(layout_, NodeAddress{2, 5020, 999, 0});
        screenSetSink(&screen_);
        screenInit();
        saved_ = services;
        services.logEntry = zarvoLogEntry;
        services.yieldTimeSlice = zarvoYieldTimeSlice;
        configDirectory = dir_.path();
    }
    void TearDown() override {
        closeLockFile();
        services = saved_;
        screenSetSink(nullptr);
        platform::setClock(nullptr);
    }
    void writeConfig() { ASSERT_TRUE(writeNode(layout_, record_)); }
    int startUp() {
        try {
            initConfig("TOSS", 0);
            return 0;
        } catch (const RunExit& exit) {
            return exit.code;
        }
    }

    TempDir dir_;
    NodeLayout layout_;
    ConfigRecord record_{};
    RecordingSink screen_;
    ProgramServices saved_{};
};

TEST_F(StartUp, ClampsSettingsInMemory) {
    struct Case {
        std::uint16_t maxExports, maxMessageSizeKb, badBoard;
        std::uint16_t wantExports, wantSize, wantBad;
    };
    const Case cases[] = {
        {0, 10, 201, 64, 45, 0},
        {300, 45, 200, 256, 45, 200},
        {100, 64, 0, 100, 64, 0},
    };
    for (const Case& c : cases) {
        record_.maxExports = c.maxExports;
        record_.maxMessageSizeKb = c.maxMessageSizeKb;
        record_.badBoard = c.badBoard;
        record_.dupBoard = 250;
        writeConfig();
        ASSERT_EQ(startUp(), 0);
        EXPECT_EQ(config.maxExports, c.wantExports);
        EXPECT_EQ(config.maxMessageSizeKb, c.wantSize);
        EXPECT_EQ(config.badBoard, c.wantBad);
        EXPECT_EQ(config.dupBoard, 0);
        closeLockFile();
    }
}

TEST_F(StartUp, UpperCasesThePersonalKeywords) {
    std::memcpy(record_.topic1, "zarvo", 6);
    writeConfig();
    ASSERT_EQ(startUp(), 0);
    EXPECT_STREQ(config.topic1, "ZARVO");
}

TEST_F(StartUp, WaitsForTheLockAndGivesUpAfterTheTimeOut) {
    record_.activeTimeOut = 5;
    writeConfig();
    int holder = platform::openFile(layout_.messageBase() + "ZARVO.LOC", platform::OPEN_WRITE | platform::OPEN_CREATE);
    ASSERT_EQ(platform::tryLockWholeFile(holder), platform::LockResult::Held);
    platform::FakeClock clock(1'000'000'000);
    platform::setClock(&clock);
    EXPECT_EQ(startUp(), 4);
    EXPECT_GE(clock.monotonicMs(), 5000);
    EXPECT_LT(clock.monotonicMs(), 8000);
    EXPECT_TRUE(shows(screen_, "Waiting for another copy of Zarvo, Mudrey or Kelpin to finish..."));
    EXPECT_TRUE(shows(screen_, "Another copy of Zarvo, Mudrey or Kelpin did not finish in time..."));
    platform::closeFile(holder);
}

// The serials a run hands out are reserved in ZARVO.CFG before they are
// handed out: a run that never writes the configuration back (killed) leaves
// a floor above every serial it used, and the next run, though it starts in
// the same second, hands none of them out again. The orderly end stores the
// serial that comes next, as ever.
TEST_F(StartUp, SerialsAreNotHandedOutAgainAfterARunThatWasNotWrittenBack) {
    platform::FakeClock clock(1'000'000'000);
    platform::setClock(&clock);
    writeConfig();
    auto floorOnDisk = [&] {
        ConfigRecord stored{};
        EXPECT_TRUE(readConfigFile(layout_.configFile(), stored));
        return stored.runSerialFloor;
    };
    ASSERT_EQ(startUp(), 0);
    std::uint32_t last = 0;
    for (int i = 0; i < 600; ++i) {
        last = nextMsgIdSerial();
        const std::uint32_t ahead = floorOnDisk() - last;  // wraps like the counter
        ASSERT_TRUE(ahead > 0 && ahead < 0x1000000u) << std::hex << last << " " << floorOnDisk();
    }
    closeLockFile();  // killed: no write-back

    ASSERT_EQ(startUp(), 0);
    const std::uint32_t first = nextMsgIdSerial();
    EXPECT_GT(static_cast<std::int32_t>(first - last), 0) << std::hex << first << " " << last;
    const std::uint32_t next = nextMsgIdSerial();
    writeBackConfig();
    EXPECT_EQ(floorOnDisk(), next + 1);
}

// The end of a run waits for the clock to pass its last serial only briefly:
// a floor far ahead of the clock (the clock was put back, or a busy run went
// before) never makes a run hang, nor does a run that handed out no serial.
TEST_F(StartUp, TheEndOfARunNeverWaitsLongForTheClock) {
    platform::FakeClock clock(0x0C000000u);  // its serials read as negative numbers
    platform::setClock(&clock);
    record_.runSerialFloor = 0x0C000000u * 16u + 0x800000u;  // six days ahead
    writeConfig();
    ASSERT_EQ(startUp(), 0);
    waitPastLastSerial();
    EXPECT_LT(clock.monotonicMs(), 100);
    nextMsgIdSerial();
    waitPastLastSerial();
    EXPECT_LE(clock.monotonicMs(), 2100);
}

// The run's lock file goes when the run lets go of it; the next program
// makes it anew.
TEST_F(StartUp, TakesTheLockOnceTheHolderEnds) {
    writeConfig();
    ASSERT_EQ(startUp(), 0);
    EXPECT_GE(runLock.handle, 0);
    const std::string path = layout_.messageBase() + "ZARVO.LOC";
    RunLock other;
    EXPECT_EQ(tryTakeLock(path, other), platform::LockResult::Busy);
    closeLockFile();
    EXPECT_FALSE(platform::fileExists(path));
    EXPECT_EQ(tryTakeLock(path, other), platform::LockResult::Held);
    releaseLock(other);
}

TEST(NetmailBoards, HigherAkaWinsAndZeroMeansNone) {
    config = ConfigRecord{};
    config.akas[1].address = {2, 5020, 999, 0};
    config.akas[4].address = {2, 5020, 999, 0};
    config.netmailBoards[1] = 10;
    config.netmailBoards[4] = 20;
    config.akas[5].address = {1, 1, 1, 0};
    EXPECT_EQ(getNetmailBoardForAka({2, 5020, 999, 0}), 20);
    EXPECT_EQ(getNetmailBoardForAka({1, 1, 1, 0}), -1);
    EXPECT_EQ(getNetmailBoardForAka({3, 3, 3, 3}), -1);
    EXPECT_EQ(isNetmailBoard(10), 1);
    EXPECT_EQ(isNetmailBoard(0), 1);
    EXPECT_EQ(isNetmailBoard(11), 0);
}

TEST(RunSerials, FirstSerialComesFromTheStartTimeOrANearFloor) {
    // The run starts when the log opens; take a known start time.
    platform::FakeClock clock(0x10000000u + 5);
    platform::setClock(&clock);
    config = ConfigRecord{};
    openLog("TOSS", 0);  // no log name: only the start time is taken
    const std::uint32_t t16 = runStartTime() * 16u;
    struct Case {
        std::uint32_t floor, first;
    };
    const Case cases[] = {
        {0, t16},
        {t16, t16},
        {t16 + 5, t16 + 5},
        {t16 + 0xFFFFFF, t16 + 0xFFFFFF},
        {t16 + 0x1000000, t16},
        {t16 - 1, t16},
    };
    for (const Case& c : cases) {
        resetMsgIdSerials();
        config.runSerialFloor = c.floor;
        EXPECT_EQ(nextMsgIdSerial(), c.first) << std::hex << c.floor;
        EXPECT_EQ(nextMsgIdSerial(), c.first + 1);
    }
    platform::setClock(nullptr);
}

}  // namespace
