/*
 * Runs jamMaint over small bases on disk and judges it by the files it leaves, its return value
 * and the log. A test writes messages, edits the stored headers or last-read records directly,
 * runs the maintenance and reads the files back. The run gives 0 after a finished rebuild, 1 when
 * the base was not found or was locked, and -1 when the rebuild failed and the old files stay.
 * Later tests break the work off with failing writes, a kill at a chosen change or a half-done
 * swap, and expect a whole base, old or new, instead of a mix.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <algorithm>

#include "jam_test_fixture.h"
#include "msgbase/jam_files.h"
#include "msgbase/jam_maint.h"
#include "shared/crc32.h"
#include "shared/kludges.h"
#include "support/child_process.h"

namespace {

// In seconds, the unit of the dates in the message headers.
constexpr std::uint32_t DAY = 86400;

// The helpers that change a file read it whole, alter the bytes in memory and write it back.
// dir.write takes a name within the test directory, so they cut the directory off the base path.
class JamMaintTest : public JamTest {
protected:
    AreaRecord area() const { return jamArea("TEST", base()); }

    // jamMaint adds the bytes it frees to saved instead of setting it, so several runs in one test
    // add up.
    int maint(const AreaRecord& which, std::uint32_t switches, std::string_view sysop = "The Sysop") {
        return jamMaint(which, switches, sysop, saved);
    }

    // Changes the stored header of the message at 0-based index position.
    void patch(const std::string& basePath, std::size_t position,
               const std::function<void(JamMessageHeader&)>& change) {
        // The last write may have left the base open, and the whole .jhr is replaced below.
        jamCloseBaseNow();
        std::string jhr = bytes(basePath + ".jhr");
        // The index says where the header lies. A position past the end throws in at(), which
        // fails the test instead of changing other bytes.
        std::uint32_t offset = index(basePath).at(position).hdrOffset;
        JamMessageHeader header{};
        std::memcpy(&header, jhr.data() + offset, sizeof header);
        change(header);
        // Just the fixed part is written back. The subfields behind it keep their place, so a
        // changed subfieldLen would no longer fit them.
        std::memcpy(jhr.data() + offset, &header, sizeof header);
        dir.write(basePath.substr(dir.path().size()) + ".jhr", jhr);
    }

    // The message headers stay as they are. A test that moves baseMsgNum has to patch each
    // messageNumber too, as a message's number is baseMsgNum plus its position.
    void patchBase(const std::string& basePath, const std::function<void(JamBaseHeader&)>& change) {
        jamCloseBaseNow();
        std::string jhr = bytes(basePath + ".jhr");
        JamBaseHeader header = baseHeader(basePath);
        change(header);
        std::memcpy(jhr.data(), &header, sizeof header);
        dir.write(basePath.substr(dir.path().size()) + ".jhr", jhr);
    }

    // Marks messages deleted as a reader would: the flag and one less active.
    void deleteMessages(const std::string& basePath, std::initializer_list<std::size_t> positions) {
        // The positions must differ and must not be deleted yet: naming one twice would set its
        // flag once but lower activeMsgs by two.
        for (std::size_t position : positions)
            patch(basePath, position, [](JamMessageHeader& header) { header.attribute |= JAM_MSG_DELETED; });
        patchBase(basePath,
                  [&](JamBaseHeader& header) { header.activeMsgs -= static_cast<std::uint32_t>(positions.size()); });
    }

    // Replaces all records; an empty list leaves an empty file. The memcpy is skipped then,
    // because data() of an empty vector may be null.
    void writeLastRead(const std::string& basePath, const std::vector<JamLastRead>& records) {
        std::string data(records.size() * sizeof(JamLastRead), '\0');
        if (!records.empty()) std::memcpy(data.data(), records.data(), data.size());
        dir.write(basePath.substr(dir.path().size()) + ".jlr", data);
    }

    std::vector<JamLastRead> lastRead(const std::string& basePath) const {
        std::string data = bytes(basePath + ".jlr");
        // The division drops an incomplete record at the end of the file.
        std::vector<JamLastRead> records(data.size() / sizeof(JamLastRead));
        if (!records.empty()) std::memcpy(records.data(), data.data(), records.size() * sizeof(JamLastRead));
        return records;
    }

    // Goes by the index, in its order, without looking at the deleted flag. A message that is
    // merely marked would still be listed, so a shorter list means it was really dropped.
    std::vector<std::string> subjects(const std::string& basePath) const {
        std::vector<std::string> result;
        for (std::size_t p = 0; p < index(basePath).size(); ++p)
            result.push_back(stored(basePath, p).subfield(JAM_SUBJECT));
        return result;
    }

    // Work files and the swap marker have a $ in their extension, backups a !. The base names in
    // these tests must therefore contain neither.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            std::string name = entry.path().filename().string();
            if (name.find('$') != std::string::npos || name.find('!') != std::string::npos) found.push_back(name);
        }
        return found;
    }

    // Googletest makes a new fixture object for each test, so the sum starts at 0 there.
    std::uint32_t saved = 0;
};

// The subjects writeMany gives count from 1, so the message at position p is "Message p+1".
std::vector<std::string> messageNames(std::initializer_list<int> numbers) {
    std::vector<std::string> names;
    for (int n : numbers) names.push_back("Message " + std::to_string(n));
    return names;
}

// Positions 1 and 4 are Messages 2 and 5. The six messages carry the numbers 20 to 25 before the
// run, and the four that stay carry 1 to 4 after it.
TEST_F(JamMaintTest, WithoutSwitchesDropsDeletedAndRenumbers) {
    writeMany(base(), 6);
    deleteMessages(base(), {1, 4});
    patchBase(base(), [](JamBaseHeader& header) {
        header.baseMsgNum = 20;
        header.modCounter = 41;
    });
    for (std::size_t p = 0; p < 6; ++p)
        patch(base(), p, [p](JamMessageHeader& header) { header.messageNumber = 20 + static_cast<std::uint32_t>(p); });

    EXPECT_EQ(maint(area(), 0), 0);

    JamBaseHeader header = baseHeader(base());
    EXPECT_EQ(header.baseMsgNum, 1u);
    EXPECT_EQ(header.activeMsgs, 4u);
    // The counter goes on from the old base, 41 + 1, instead of starting afresh with the rebuilt
    // files.
    EXPECT_EQ(header.modCounter, 42u);
    EXPECT_EQ(subjects(base()), messageNames({1, 3, 4, 6}));
    for (std::size_t p = 0; p < 4; ++p) EXPECT_EQ(stored(base(), p).header.messageNumber, p + 1);
    // Message 3 has moved to position 1 and its text has moved within the packed .jdt, so this
    // checks that the header still points at its own text.
    EXPECT_EQ(stored(base(), 1).text, "Text 3\r");
    expectConsistent(base());
    EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
    ASSERT_FALSE(screen.finished.empty());
    EXPECT_EQ(screen.finished.back(), "Processing JAM area TEST... Ready");
    for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"})
        EXPECT_TRUE(std::filesystem::exists(base() + extension)) << extension;
    // Exactly the four files are there, which also catches a leftover under a name that
    // leftovers() would not recognise.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 4);
}

TEST_F(JamMaintTest, SavedBytesAreCounted) {
    writeMany(base(), 4);
    deleteMessages(base(), {0});
    // The .jlr is left out on both sides, as it does not count towards the saved bytes.
    std::uintmax_t before = 0;
    for (const char* extension : {".jhr", ".jdt", ".jdx"}) before += std::filesystem::file_size(base() + extension);
    // A value to start from tells adding from overwriting.
    saved = 7;
    EXPECT_EQ(maint(area(), 0), 0);
    std::uintmax_t after = 0;
    for (const char* extension : {".jhr", ".jdt", ".jdx"}) after += std::filesystem::file_size(base() + extension);
    EXPECT_EQ(saved, 7 + before - after);
    EXPECT_GT(before, after);
}

// 13 active messages against a limit of 10 make three to purge. The message already deleted takes
// up one of the three, so 11 stay, one more than the limit.
TEST_F(JamMaintTest, PurgeToMaxMessagesCountsDeletedOnes) {
    writeMany(base(), 14);
    deleteMessages(base(), {1});  // 13 active
    AreaRecord limited = area();
    limited.maxMessages = 10;
    EXPECT_EQ(maint(limited, JAM_MAINT_PURGE), 0);
    // The first three purgeable are 1, 2 (deleted already) and 3.
    EXPECT_EQ(subjects(base()), messageNames({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(baseHeader(base()).activeMsgs, 11u);
    expectConsistent(base());
}

// The message limit alone would take three of the five, but limits count just when JAM_MAINT_PURGE
// is given.
TEST_F(JamMaintTest, LimitsWithoutPurgeSwitchPurgeNothing) {
    writeMany(base(), 5);
    AreaRecord limited = area();
    limited.maxMessages = 2;
    limited.daysOld = 1;
    EXPECT_EQ(maint(limited, 0), 0);
    EXPECT_EQ(baseHeader(base()).activeMsgs, 5u);
}

// The age runs from dateWritten, or from dateProcessed in an area with AREA_ARRIVAL_DATE, unless
// that is 0. The daysReceived limit applies to messages with JAM_MSG_READ. A limit of 0 is off:
// the last case has a dateWritten of 0 and still stays.
TEST_F(JamMaintTest, PurgeByAge) {
    struct Case {
        const char* name;
        bool arrivalDate;
        std::uint16_t daysOld, daysReceived;
        std::uint32_t written, processed, attribute;
        bool purged;
    };
    // The fixture's time rather than the system clock, so 9 and 11 days lie surely on either side
    // of the limit of 10.
    std::uint32_t now = jamTestTime();
    const Case cases[] = {
        {"written 11 days ago, limit 10", false, 10, 0, now - 11 * DAY, now, 0, true},
        {"written 9 days ago, limit 10", false, 10, 0, now - 9 * DAY, now, 0, false},
        {"arrived 2 days ago, limit 10", true, 10, 0, now - 11 * DAY, now - 2 * DAY, 0, false},
        {"arrival unknown falls back", true, 10, 0, now - 11 * DAY, 0, 0, true},
        {"read, received limit 3", false, 0, 3, now - 4 * DAY, now, JAM_MSG_READ, true},
        {"unread, received limit 3", false, 0, 3, now - 4 * DAY, now, 0, false},
        {"read within received limit", false, 0, 5, now - 4 * DAY, now, JAM_MSG_READ, false},
        {"no limits", false, 0, 0, 0, 0, JAM_MSG_READ, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a base of its own, so the count of 0 or 1 at the end speaks for that case
        // alone.
        std::string path = base("age" + std::to_string(++n));
        writeMany(path, 1);
        patch(path, 0, [&](JamMessageHeader& header) {
            header.dateWritten = c.written;
            header.dateProcessed = c.processed;
            header.attribute |= c.attribute;
        });
        AreaRecord aged = jamArea("AGE", path, c.arrivalDate ? AREA_ARRIVAL_DATE : 0);
        aged.daysOld = c.daysOld;
        aged.daysReceived = c.daysReceived;
        EXPECT_EQ(maint(aged, JAM_MAINT_PURGE), 0);
        EXPECT_EQ(index(path).size(), c.purged ? 0u : 1u);
        expectConsistent(path);
    }
}

// JAM_MAINT_PURGE_ALL would take every message, but the area flag holds back those from the
// sysop's high-read number on, that number included. With base 100 and 105 read, number 105 is
// position 5, Message 6, so Messages 1 to 5 go. A high-read number of 0 keeps them all.
TEST_F(JamMaintTest, KeepSysopSparesWhatTheSysopHasNotRead) {
    struct Case {
        const char* name;
        std::uint32_t baseMsgNum;
        std::uint32_t highRead;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"base 1, read up to 5", 1, 5, messageNames({5, 6, 7, 8})},
        {"base 100, read up to 105", 100, 105, messageNames({6, 7, 8})},
        {"nothing read", 1, 0, messageNames({1, 2, 3, 4, 5, 6, 7, 8})},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = base("sysop" + std::to_string(++n));
        writeMany(path, 8);
        patchBase(path, [&](JamBaseHeader& header) { header.baseMsgNum = c.baseMsgNum; });
        for (std::size_t p = 0; p < 8; ++p)
            patch(path, p, [&](JamMessageHeader& header) {
                header.messageNumber = c.baseMsgNum + static_cast<std::uint32_t>(p);
            });
        // The sysop's record stands second and under the lower-case name, so it has to be found by
        // its CRC. Using the first record, which has read just the first message, would keep all
        // eight in the first case.
        writeLastRead(path, {{crc32Lower("somebody"), 1, c.baseMsgNum, c.baseMsgNum},
                             {crc32Lower("the sysop"), 2, c.highRead, c.highRead}});
        AreaRecord kept = jamArea("SYSOP", path, AREA_KEEP_SYSOP);
        EXPECT_EQ(maint(kept, JAM_MAINT_PURGE_ALL, "The Sysop"), 0);
        EXPECT_EQ(subjects(path), c.kept);
        expectConsistent(path);
    }
}

TEST_F(JamMaintTest, PurgeAllWithoutKeepSysop) {
    writeMany(base(), 3);
    EXPECT_EQ(maint(area(), JAM_MAINT_PURGE_ALL), 0);
    EXPECT_TRUE(index(base()).empty());
    // The base stays usable when nothing is left: the .jhr shrinks to its base header and the text
    // file to nothing.
    EXPECT_EQ(bytes(base() + ".jhr").size(), sizeof(JamBaseHeader));
    EXPECT_EQ(bytes(base() + ".jdt"), "");
    expectConsistent(base());
}

// The links come from the MSGID and REPLY lines in the texts and are message numbers, counted from
// 1, with 0 for none.
TEST_F(JamMaintTest, ReplyLinks) {
    // A; B and C reply to A; D replies to B; E replies to itself.
    const std::vector<std::pair<std::string, std::string>> ids = {{"1:1/1 a", ""},
                                                                  {"1:1/1 b", "1:1/1 a"},
                                                                  {"1:1/1 c", "1:1/1 a"},
                                                                  {"1:1/1 d", "1:1/1 b"},
                                                                  {"1:1/1 e", "1:1/1 e"}};
    for (const auto& [msgId, reply] : ids) {
        TestMessage source;
        source.text = "\x01MSGID: " + msgId + "\r" + (reply.empty() ? "" : "\x01REPLY: " + reply + "\r") + "Text\r";
        ASSERT_TRUE(write(base(), source));
    }
    // Stale links from before are replaced.
    patch(base(), 0, [](JamMessageHeader& header) { header.replyNext = 77; });

    EXPECT_EQ(maint(area(), 0), 0);

    struct Links {
        std::uint32_t replyTo, reply1st, replyNext;
        bool operator==(const Links&) const = default;
    };
    // B is number 2: it answers 1, its first answer is D (4), and the next answer to A after it is
    // C (3). E names itself as its parent and gets no link, which would otherwise be a loop.
    std::vector<Links> expected = {{0, 2, 0}, {1, 4, 3}, {1, 0, 0}, {2, 0, 0}, {0, 0, 0}};
    for (std::size_t p = 0; p < expected.size(); ++p) {
        JamMessageHeader header = stored(base(), p).header;
        // The outer parentheses keep the macro from splitting the braces at their commas.
        EXPECT_EQ((Links{header.replyTo, header.reply1st, header.replyNext}), expected[p]) << p;
    }
    expectConsistent(base());
}

TEST_F(JamMaintTest, ReplyPrefixesStripped) {
    struct Case {
        std::string subject;
        std::string stripped;
    };
    // Prefixes go in any letter case and one after another, but just at the start of the subject.
    // "RE^" leaves an empty subject, whose subfield stays with length 0. The long subjects must
    // come through uncut.
    const Case cases[] = {
        {"RE^2: Hello", "Hello"},
        {"RE: RE: Hello", "Hello"},
        {"re: (R) Hello", "Hello"},
        {"Re^Hello", "Hello"},
        {"RE^", ""},
        {"Hello RE: there", "Hello RE: there"},
        {std::string(150, 's'), std::string(150, 's')},
        {"RE: " + std::string(150, 'l'), std::string(150, 'l')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        std::vector<char> subfields;
        // Builds a subfield as it lies in the .jhr: 8 bytes of head, then the data without a
        // closing zero.
        auto add = [&](std::uint16_t id, const std::string& data) {
            JamSubfield head{id, 0, static_cast<std::uint32_t>(data.size())};
            subfields.insert(subfields.end(), reinterpret_cast<char*>(&head), reinterpret_cast<char*>(&head) + 8);
            subfields.insert(subfields.end(), data.begin(), data.end());
        };
        // A subfield on either side of the subject shows that the one before stays put and the one
        // after moves up whole.
        add(JAM_SENDERNAME, "From");
        add(JAM_SUBJECT, c.subject);
        add(JAM_PID, "After");
        JamMessageHeader header{};
        header.subfieldLen = static_cast<std::uint32_t>(subfields.size());
        std::size_t before = subfields.size();
        EXPECT_EQ(stripSubjectReplyPrefixes(subfields, header), c.stripped != c.subject ? 1 : 0);
        EXPECT_EQ(header.subfieldLen, subfields.size());
        // "RE^2: Hello" has 11 characters and "Hello" 5, so the buffer and subfieldLen both shrink
        // by 6.
        EXPECT_EQ(before - subfields.size(), c.subject.size() - c.stripped.size());
        // The walk relies on the length in each head. Had the subject's own length not been
        // lowered, "After" would not be found.
        std::size_t position = 0;
        JamSubfield head{};
        std::string_view data;
        std::vector<std::string> found;
        while (jamNextSubfield(subfields, position, head, data)) found.emplace_back(data);
        EXPECT_EQ(found, (std::vector<std::string>{"From", c.stripped, "After"}));
    }
}

// The same through a whole run: the first subject loses both prefixes and the second, which has
// none, stays as it is.
TEST_F(JamMaintTest, StripSwitchRewritesSubjects) {
    TestMessage source;
    source.subject = "Re: RE^3: Topic";
    ASSERT_TRUE(write(base(), source));
    source.subject = "Topic";
    ASSERT_TRUE(write(base(), source));
    EXPECT_EQ(maint(area(), JAM_MAINT_STRIP_RE), 0);
    EXPECT_EQ(subjects(base()), (std::vector<std::string>{"Topic", "Topic"}));
    expectConsistent(base());
}

TEST_F(JamMaintTest, LastReadFollowsTheNewNumbers) {
    writeMany(base(), 8);
    patchBase(base(), [](JamBaseHeader& header) { header.baseMsgNum = 11; });
    for (std::size_t p = 0; p < 8; ++p)
        patch(base(), p, [p](JamMessageHeader& header) { header.messageNumber = 11 + static_cast<std::uint32_t>(p); });
    deleteMessages(base(), {0, 3, 4});  // numbers 11, 14 and 15 go; 12 13 16 17 18 become 1-5
    struct Case {
        std::uint32_t old, now;
    };
    const Case cases[] = {
        {0, 0},   // nothing read
        {7, 0},   // below the base: nothing left was read
        {11, 0},  // the first, deleted
        {12, 1},  // kept
        {13, 2},  // kept
        {15, 2},  // deleted: the last kept before it
        {16, 3},  // kept
        {18, 5},  // the last
        {99, 5},  // past the end
    };
    std::vector<JamLastRead> records;
    // One user has all nine records, so each must be moved by its own numbers and not looked up by
    // user. The old number doubles as userId, which shows below that the records keep their order
    // and their other fields.
    for (const Case& c : cases) records.push_back({crc32Lower("user"), c.old, c.old, c.old});
    writeLastRead(base(), records);

    EXPECT_EQ(maint(area(), 0), 0);

    std::vector<JamLastRead> moved = lastRead(base());
    ASSERT_EQ(moved.size(), records.size());
    for (std::size_t i = 0; i < moved.size(); ++i) {
        SCOPED_TRACE(cases[i].old);
        EXPECT_EQ(moved[i].lastReadMsg, cases[i].now);
        EXPECT_EQ(moved[i].highReadMsg, cases[i].now);
        EXPECT_EQ(moved[i].userCrc, crc32Lower("user"));
        EXPECT_EQ(moved[i].userId, cases[i].old);
    }
}

// A missing .jlr does not stop the run, unlike a missing .jdx; the rebuilt base gets its fourth
// file.
TEST_F(JamMaintTest, BaseWithoutLastReadFileGetsAnEmptyOne) {
    writeMany(base(), 2);
    jamCloseBaseNow();
    std::filesystem::remove(base() + ".jlr");
    EXPECT_EQ(maint(area(), 0), 0);
    EXPECT_TRUE(std::filesystem::exists(base() + ".jlr"));
    EXPECT_EQ(bytes(base() + ".jlr"), "");
}

TEST_F(JamMaintTest, MissingIndexMeansNotFound) {
    writeMany(base(), 2);
    jamCloseBaseNow();
    std::filesystem::remove(base() + ".jdx");
    EXPECT_EQ(maint(area(), 0), 1);
    EXPECT_TRUE(log.contains("JAM area TEST was not found or was locked"));
    EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
    // Looking for the base must not create the file that was missing.
    EXPECT_FALSE(std::filesystem::exists(base() + ".jdx"));
}

// Maintenance opens the base without creating it, so a wrong path in an area leaves no empty files
// behind.
TEST_F(JamMaintTest, MissingBaseIsNotCreated) {
    EXPECT_EQ(maint(area(), 0), 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(JamMaintTest, DiskProblemsLeaveTheBaseAsItWas) {
    // Each round puts the failing write one further into the run. Eight rounds are enough to reach
    // the header, the text and the index, as the three log checks after the loop show.
    for (int failing = 1; failing <= 8; ++failing) {
        SCOPED_TRACE(failing);
        std::string path = base("disk" + std::to_string(failing));
        writeMany(path, 3);
        deleteMessages(path, {1});
        writeLastRead(path, {{crc32Lower("user"), 1, 3, 3}});
        std::vector<std::string> before = snapshot(path);
        platform::faults::failWriteAfter(failing);
        AreaRecord failingArea = jamArea("DISK", path);
        EXPECT_EQ(maint(failingArea, 0), -1);
        // Switched off before anything else is written, or the next round would fail while it
        // builds its base.
        platform::faults::failWriteAfter(0);
        EXPECT_EQ(snapshot(path), before);
        EXPECT_TRUE(log.contains("Disk problems during JAM base maintenance, area DISK"));
        EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
    }
    EXPECT_TRUE(log.contains("JAMmaint: Can't write new header"));
    EXPECT_TRUE(log.contains("JAMmaint: Can't write new message text"));
    EXPECT_TRUE(log.contains("JAMmaint: Can't write new index"));
}

// With a sound base header, a message that cannot be read ends the run with -1. It is not left
// out, as it is when the base header itself is damaged.
TEST_F(JamMaintTest, DamagedIndexRecordLeavesTheBaseAsItWas) {
    writeMany(base(), 2);
    jamCloseBaseNow();
    std::string jdx = bytes(base() + ".jdx");
    // The second record, at byte 8 because each has 8 bytes, points to a header far past the end
    // of the .jhr.
    JamIndexRecord bad{1, 0x7FFFFFF0};
    std::memcpy(jdx.data() + 8, &bad, sizeof bad);
    dir.write("test.jdx", jdx);
    std::vector<std::string> before = snapshot(base());
    EXPECT_EQ(maint(area(), 0), -1);
    EXPECT_EQ(snapshot(base()), before);
    EXPECT_TRUE(log.contains("JAMmaint: Can't read old header"));
}

// A base header that a power cut damaged is made afresh from the index and
// the message headers behind it: the messages that can be read stay, under
// their new numbers, with the last-read records moved along; those that
// cannot are left out and counted. The old files stay as backups.
TEST_F(JamMaintTest, ADamagedBaseHeaderIsRebuiltFromTheMessagesBehindIt) {
    struct Case {
        const char* name;
        // Gets the whole .jhr and returns what is written in its place.
        std::function<std::string(std::string)> damage;
        std::vector<std::string> subjects;
        std::uint32_t lastRead;  // of the user who read up to old number 23
        // Null where all messages can be read; then the log must not speak of lost ones.
        const char* dropped;
    };
    // The messages have the numbers 21 to 25 and 22 is deleted, so 21, 23, 24 and 25 become 1 to 4
    // and a last-read number of 23 becomes 2. The cut leaves no message header at all, so all five
    // count as unreadable, the deleted one included.
    const Case cases[] = {
        {"zeroed",
         [](std::string jhr) { return std::string(sizeof(JamBaseHeader), '\0') + jhr.substr(sizeof(JamBaseHeader)); },
         messageNames({1, 3, 4, 5}), 2, nullptr},
        {"another signature", [](std::string jhr) { return jhr.replace(0, 4, std::string("JAX\0", 4)); },
         messageNames({1, 3, 4, 5}), 2, nullptr},
        {"cut to 500 bytes", [](std::string jhr) { return jhr.substr(0, 500); }, {}, 0,
         "JAM area TEST: 5 messages could not be read and are left out; the old files are kept as backups"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The place of the case in the array gives each its own base name.
        const std::string name = "damaged" + std::to_string(&c - cases);
        writeMany(base(name), 5);
        patchBase(base(name), [](JamBaseHeader& header) { header.baseMsgNum = 21; });
        for (std::size_t p = 0; p < 5; ++p)
            patch(base(name), p,
                  [p](JamMessageHeader& header) { header.messageNumber = 21 + static_cast<std::uint32_t>(p); });
        deleteMessages(base(name), {1});
        writeLastRead(base(name), {{crc32Lower("user"), 7, 23, 23}});
        dir.write(name + ".jhr", c.damage(bytes(base(name) + ".jhr")));
        // Taken after the damage, since the backups must hold the files as the run found them.
        const std::vector<std::string> damaged = snapshot(base(name));

        EXPECT_EQ(maint(jamArea("TEST", base(name)), 0), 0);
        EXPECT_TRUE(
            log.contains("JAM base " + base(name) + " of area TEST had a damaged header: rebuilt from its messages"));
        const JamBaseHeader header = baseHeader(base(name));
        // Four bytes, so the zero after "JAM" is compared too.
        EXPECT_EQ(std::memcmp(header.signature, "JAM", 4), 0);
        EXPECT_EQ(header.baseMsgNum, 1u);
        EXPECT_EQ(header.activeMsgs, c.subjects.size());
        // Neither the index nor the messages hold a password or a creation date, so the new header
        // gets starting values for them.
        EXPECT_EQ(header.passwordCrc, 0xFFFFFFFFu);
        EXPECT_EQ(header.dateCreated, jamTestTime());
        EXPECT_EQ(subjects(base(name)), c.subjects);
        ASSERT_EQ(lastRead(base(name)).size(), 1u);
        EXPECT_EQ(lastRead(base(name))[0].lastReadMsg, c.lastRead);
        expectConsistent(base(name));
        // The log runs on through all cases, so the one with lost messages has to stay last: a
        // case after it would still find its line.
        EXPECT_EQ(c.dropped != nullptr, log.contains("could not be read"));
        if (c.dropped) {
            EXPECT_TRUE(log.contains(c.dropped));
        }
        // The backups are there although the run was not given JAM_MAINT_BACKUP.
        EXPECT_EQ((std::vector<std::string>{bytes(base(name) + ".!hr"), bytes(base(name) + ".!dt"),
                                            bytes(base(name) + ".!dx"), bytes(base(name) + ".!lr")}),
                  damaged);
        // The rebuilt base must also take a new message, not just read well.
        EXPECT_TRUE(write(base(name), TestMessage{}));
        expectConsistent(base(name));
    }
}

TEST_F(JamMaintTest, BackupsKeepTheOldFilesUntilARunWithoutThem) {
    writeMany(base(), 3);
    deleteMessages(base(), {0});
    writeLastRead(base(), {{crc32Lower("user"), 1, 2, 2}});
    // In the order snapshot() uses, so that the two lists can be compared directly.
    auto backups = [&] {
        return std::vector<std::string>{bytes(base() + ".!hr"), bytes(base() + ".!dt"), bytes(base() + ".!dx"),
                                        bytes(base() + ".!lr")};
    };
    std::vector<std::string> first = snapshot(base());
    EXPECT_EQ(maint(area(), JAM_MAINT_BACKUP), 0);
    EXPECT_EQ(backups(), first);
    // The deleted message is gone from the new files, so the backups are not simply equal to an
    // untouched base.
    EXPECT_NE(snapshot(base()), first);
    expectConsistent(base());

    // The second run replaces the backups of the first; the files from before the first run are
    // gone then.
    std::vector<std::string> second = snapshot(base());
    EXPECT_EQ(maint(area(), JAM_MAINT_BACKUP), 0);
    EXPECT_EQ(backups(), second);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        std::string name = entry.path().filename().string();
        // Where file names are case-sensitive, a backup or new file named in the wrong case would
        // lie beside the right one. Each name must equal its own lower-case form.
        EXPECT_EQ(name,
                  [&] {
                      std::string lower = name;
                      for (char& c : lower) c = asciiLower(c);
                      return lower;
                  }())
            << "upper-case twin " << name;
    }

    // A run without the switch leaves no backups, not even earlier ones.
    EXPECT_EQ(maint(area(), 0), 0);
    EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
    expectConsistent(base());
}

// The new files and the backups take the case of the extensions they find, and the later run
// without the switch must find the upper-case backups to remove them.
TEST_F(JamMaintTest, UpperCaseBaseStaysUpperCase) {
    writeMany(base("AREA"), 2);
    jamCloseBaseNow();
    for (const char* extension : {"jhr", "jdt", "jdx", "jlr"}) {
        std::string upper = extension;
        for (char& c : upper) c = asciiUpper(c);
        std::filesystem::rename(base("AREA") + "." + extension, base("AREA") + "." + upper);
    }
    AreaRecord upperArea = jamArea("AREA", base("AREA"));
    EXPECT_EQ(maint(upperArea, JAM_MAINT_BACKUP), 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order. Sorted, the backups come first, because ! stands
    // before J.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"AREA.!DT", "AREA.!DX", "AREA.!HR", "AREA.!LR", "AREA.JDT", "AREA.JDX",
                                               "AREA.JHR", "AREA.JLR"}));
    EXPECT_EQ(maint(upperArea, 0), 0);
    EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
}

// Kills the maintenance at its first change to the files, then at the second and so on, each time
// on a fresh copy, until a run gets through.
TEST_F(JamMaintTest, StopAtAnyPointLeavesTheOldOrTheNewBase) {
    writeMany(base("source"), 5);
    deleteMessages(base("source"), {1, 3});
    writeLastRead(base("source"), {{crc32Lower("user"), 1, 4, 5}});
    auto copyBase = [&](const std::string& to) {
        for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"})
            std::filesystem::copy_file(base("source") + extension, to + extension);
    };
    // An uninterrupted run gives the files to expect. Comparing them with other bases works
    // because a rebuild of the same messages gives the same bytes whatever the base is called.
    copyBase(base("packed"));
    ASSERT_EQ(maint(jamArea("PACKED", base("packed")), JAM_MAINT_BACKUP), 0);
    const std::vector<std::string> oldFiles = snapshot(base("source"));
    const std::vector<std::string> newFiles = snapshot(base("packed"));

    for (int change = 1;; ++change) {
        SCOPED_TRACE(change);
        std::string path = base("stop" + std::to_string(change));
        copyBase(path);
        // In a child process, since the kill would otherwise end the test program too. A killed
        // child gives the negative signal number, a finished one 0.
        int outcome = runInChild([&] {
            platform::faults::killAtChange(change);
            maint(jamArea("STOP", path), JAM_MAINT_BACKUP);
            platform::faults::killAtChange(0);
        });
        // The next open finishes whatever the stop left pending.
        const JamBaseHeader* header = nullptr;
        ASSERT_TRUE(jamOpenBase(path, header));
        jamCloseBaseNow();
        std::vector<std::string> now = snapshot(path);
        // All four files are compared together, so a mix of old and new ones fails.
        EXPECT_TRUE(now == oldFiles || now == newFiles);
        expectConsistent(path);
        // The kill point lay behind the last change, so each change has had its turn.
        if (outcome == 0) break;
        ASSERT_EQ(outcome, -SIGKILL);
        // Ends the test should the run still be killed after a hundred rounds, instead of looping
        // on.
        ASSERT_LT(change, 100);
    }
}

// A rebuild stopped in the middle of its swap: the rebuilt files of another
// base stand ready, one is already in place, the marker says so.
class InterruptedSwapTest : public JamMaintTest {
protected:
    // The old base has 3 messages and the rebuilt one 5, so the count alone tells which of them a
    // test ended up with.
    void SetUp() override {
        JamMaintTest::SetUp();
        writeMany(base(), 3);
        writeMany(base("rebuilt"), 5);
        jamCloseBaseNow();
        for (const char* extension : {"hr", "dt", "dx", "lr"})
            std::filesystem::rename(base("rebuilt") + ".j" + extension, base() + ".$" + extension);
        // The new text file now lies under the old header and index, so the base fits together
        // again just when the swap is carried through.
        std::filesystem::rename(base() + ".$dt", base() + ".jdt");
        // The marker is empty; its being there is what counts.
        dir.write("test.$sw", "");
    }
};

// 5 + 1 = 6: the message went into the rebuilt base. Had the writer dropped the swap, there would
// be 4.
TEST_F(InterruptedSwapTest, WriterFinishesItFirst) {
    ASSERT_TRUE(write(base(), TestMessage{}));
    EXPECT_EQ(baseHeader(base()).activeMsgs, 6u);
    expectConsistent(base());
    EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
}

// The swap is finished first and the five messages are then rebuilt once more, with no work file
// or marker left.
TEST_F(InterruptedSwapTest, MaintenanceFinishesItFirst) {
    EXPECT_EQ(maint(area(), 0), 0);
    EXPECT_EQ(baseHeader(base()).activeMsgs, 5u);
    expectConsistent(base());
    EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
}

TEST_F(JamMaintTest, RebuildWithoutMarkerIsNotUsed) {
    // Left over from a rebuild that stopped before it was complete.
    writeMany(base(), 3);
    // Without the marker the .$hr does not count: the write goes to the old base, 3 + 1 = 4, and
    // the next maintenance clears the file away instead of taking its five messages.
    writeMany(base("partial"), 5);
    jamCloseBaseNow();
    std::filesystem::rename(base("partial") + ".jhr", base() + ".$hr");
    ASSERT_TRUE(write(base(), TestMessage{}));
    EXPECT_EQ(baseHeader(base()).activeMsgs, 4u);
    EXPECT_EQ(maint(area(), 0), 0);
    EXPECT_EQ(baseHeader(base()).activeMsgs, 4u);
    expectConsistent(base());
    EXPECT_FALSE(std::filesystem::exists(base() + ".$hr"));
}

}  // namespace
