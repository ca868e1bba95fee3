// A write that fails is told with the file it was for and the system's
// reason, once; a failure of another call after it hides it. The seam that
// fills the disk at one file fails that file's next write, and only that one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/faults.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace {

class WriteFailure : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = std::filesystem::canonical(dir_.path()).string() + "/MSGTXT.BBS";
        handle_ = platform::openFile(path_, platform::OPEN_READWRITE | platform::OPEN_CREATE);
        ASSERT_GE(handle_, 0);
        platform::takeWriteFailure();
    }
    void TearDown() override {
        platform::faults::noSpaceFor("");
        platform::closeFile(handle_);
    }

    bool writeOne(std::int64_t offset) const { return platform::writeAt(handle_, offset, "x", 1); }

    TempDir dir_;
    std::string path_;
    int handle_ = -1;
};

TEST_F(WriteFailure, NamesTheFileAndTheReasonOnce) {
    platform::faults::noSpaceFor("msgtxt.bbs");
    EXPECT_FALSE(writeOne(0));
    EXPECT_EQ(platform::lastError(), platform::ErrorKind::NoSpace);
    EXPECT_EQ(platform::takeWriteFailure(), path_ + ": No space left on device");
    EXPECT_EQ(platform::takeWriteFailure(), "");
    // The disk filled up for that one write.
    EXPECT_TRUE(writeOne(0));
    EXPECT_TRUE(platform::setFileLength(handle_, 0));
}

TEST_F(WriteFailure, EachWayOfChangingAFileIsAWrite) {
    for (int way = 0; way < 3; ++way) {
        platform::faults::noSpaceFor("MSGTXT.BBS");
        const bool written = way == 0   ? writeOne(0)
                             : way == 1 ? platform::writeFile(handle_, "x", 1) >= 0
                                        : platform::setFileLength(handle_, 10);
        EXPECT_FALSE(written) << way;
        EXPECT_EQ(platform::takeWriteFailure(), path_ + ": No space left on device") << way;
    }
}

TEST_F(WriteFailure, OnlyTheLastFailedCallCounts) {
    platform::faults::noSpaceFor("MSGTXT.BBS");
    EXPECT_FALSE(writeOne(0));
    EXPECT_LT(platform::openFile(dir_.file("missing/file"), platform::OPEN_READ), 0);
    EXPECT_EQ(platform::takeWriteFailure(), "");
    // Other files are written on a disk that is full at one file only.
    platform::faults::noSpaceFor(".JDT");
    EXPECT_TRUE(writeOne(0));
    EXPECT_EQ(platform::takeWriteFailure(), "");
}

}  // namespace
