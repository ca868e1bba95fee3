// What the JAM tests share: a temporary message-base directory, a fixed
// clock, a recorded console and log, the run's message buffer, and readers
// of the stored bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/jam_base.h"
#include "platform/clock.h"
#include "platform/faults.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/screen.h"
#include "shared/text_field.h"
#include "support/jam_checker.h"
#include "support/jam_messages.h"
#include "support/log_capture.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"

// Friday, 17 May 2024, 13:00:00.
inline std::uint32_t jamTestTime() {
    // The month counts from 0, so 4 is May, while the day counts from 1.
    return platform::makeWallTime({.year = 2024, .month = 4, .day = 17, .hour = 13, .minute = 0, .second = 0});
}

class JamTest : public ::testing::Test {
protected:
    static constexpr unsigned MESSAGE_KB = 64;

    // Points the global configuration, clock and screen at this fixture before anything uses them.
    // The sink is set before screenInit so that what it draws is recorded too, and the buffer has
    // the size the configuration names.
    void SetUp() override {
        config = ConfigRecord{};
        config.maxMessageSizeKb = MESSAGE_KB;
        setFieldText(config.messageBasePath, dir.path());
        platform::setClock(&clock);
        screenSetSink(&screen);
        screenInit();
        openLog("TEST", 0);  // takes the run's start from the clock
        message = std::make_unique<MessageBuffer>(std::size_t{MESSAGE_KB} * 1024);
    }

    void TearDown() override {
        // Closed first, while the clock, the sink and the configuration of the test are still in
        // place.
        jamCloseBaseNow();
        // Faults are global, so what one test armed is reset here and does not carry over to the
        // next.
        platform::faults::failWriteAfter(0);
        platform::faults::refuseLocks(0);
        // The sink and the clock are members of this fixture. Their pointers are withdrawn here
        // because the objects go right after TearDown.
        screenSetSink(nullptr);
        platform::setClock(nullptr);
        config = ConfigRecord{};
    }

    // Joins without a separator, so dir.path() has to end in one. The result has no extension; the
    // readers below add .jhr, .jdt and the others.
    std::string base(const std::string& name = "test") const { return dir.path() + name; }

    // A JAM area of that tag over the base at basePath.
    static AreaRecord jamArea(const std::string& tag, const std::string& basePath, std::uint16_t options = 0) {
        AreaRecord area{};
        std::memcpy(area.signature, AREA_SIGNATURE, sizeof area.signature);
        setFieldText(area.tag, tag);
        setFieldText(area.jamBase, basePath);
        area.options = options;
        return area;
    }

    // Fills the fixture's one message anew, so whatever a test had put into it is gone after this
    // call.
    bool write(const std::string& basePath, const TestMessage& source, bool isLocal = false) {
        fillMessage(*message, source);
        return jamWriteMessage(basePath, *message, isLocal);
    }

    // Writes count messages "Message 1" ... with numbered MSGIDs.
    void writeMany(const std::string& basePath, int count) {
        // Numbers start at 1: the first message has the MSGID "1:2/3 1001" and the text "Text 1".
        // A failed write ends this helper but not the test that called it.
        for (int i = 1; i <= count; ++i) {
            TestMessage source;
            source.subject = "Message " + std::to_string(i);
            source.text = "\x01MSGID: 1:2/3 " + std::to_string(1000 + i) + "\rText " + std::to_string(i) + "\r";
            ASSERT_TRUE(write(basePath, source));
        }
    }

    // Takes a full path and strips the directory, since dir.read wants a name within it. The path
    // must therefore start with dir.path(), as those from base() do.
    std::string bytes(const std::string& path) const { return dir.read(path.substr(dir.path().size())); }

    // The three growing files and the last-read file of a base, for
    // byte-exact comparisons.
    std::vector<std::string> snapshot(const std::string& basePath) const {
        return {bytes(basePath + ".jhr"), bytes(basePath + ".jdt"), bytes(basePath + ".jdx"), bytes(basePath + ".jlr")};
    }

    JamBaseHeader baseHeader(const std::string& basePath) const {
        JamBaseHeader header{};
        std::string data = bytes(basePath + ".jhr");
        // A file too short for a header leaves the initial one, so a test sees default fields and
        // not part of a header.
        if (data.size() >= sizeof header) std::memcpy(&header, data.data(), sizeof header);
        return header;
    }

    // The lengths a writer notes before it appends: those of the files, or
    // those of a new base when there is none yet.
    JamBaseLengths lengthsOf(const std::string& basePath) const {
        // A new base starts with its header alone, no text, no index and base message number 1.
        if (!std::filesystem::exists(basePath + ".jhr")) return {sizeof(JamBaseHeader), 0, 0, 1};
        return {static_cast<std::int64_t>(bytes(basePath + ".jhr").size()),
                static_cast<std::int64_t>(bytes(basePath + ".jdt").size()),
                static_cast<std::int64_t>(bytes(basePath + ".jdx").size()), baseHeader(basePath).baseMsgNum};
    }

    std::vector<JamIndexRecord> index(const std::string& basePath) const {
        std::string data = bytes(basePath + ".jdx");
        // The division drops an incomplete record at the end of the file.
        std::vector<JamIndexRecord> records(data.size() / sizeof(JamIndexRecord));
        // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
        if (!records.empty()) std::memcpy(records.data(), data.data(), records.size() * sizeof(JamIndexRecord));
        return records;
    }

    struct Stored {
        JamMessageHeader header{};
        std::vector<std::pair<std::uint32_t, std::string>> subfields;  // id (LoID | HiID << 16), data
        std::string text;

        std::string subfield(std::uint32_t id) const {
            for (const auto& [found, data] : subfields)
                if (found == id) return data;
            return "<none>";
        }
    };

    // The message at 0-based index position, read from the bytes.
    Stored stored(const std::string& basePath, std::size_t position) const {
        Stored result;
        std::string jhr = bytes(basePath + ".jhr");
        // Throws when the index has no such position, which fails the test at once.
        JamIndexRecord record = index(basePath).at(position);
        std::memcpy(&result.header, jhr.data() + record.hdrOffset, sizeof result.header);
        std::size_t at = record.hdrOffset + sizeof(JamMessageHeader);
        std::size_t end = at + result.header.subfieldLen;
        // 8 is the size of a subfield's head. One with 5 bytes of data moves the position on by
        // 13, and the walk ends when no whole head is left.
        while (at + 8 <= end) {
            JamSubfield head{};
            std::memcpy(&head, jhr.data() + at, sizeof head);
            // With a HiID of 0 the key equals the plain LoID, so the JAM_ constants can be looked
            // up as they are.
            result.subfields.emplace_back(head.loId | std::uint32_t{head.hiId} << 16, jhr.substr(at + 8, head.datLen));
            at += 8 + head.datLen;
        }
        result.text = bytes(basePath + ".jdt").substr(result.header.txtOffset, result.header.txtLen);
        return result;
    }

    // Prints the list of problems found, so a failure says what is wrong with the base and not
    // just that something is.
    void expectConsistent(const std::string& basePath) const {
        std::vector<std::string> problems = checkJamBase(basePath);
        EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    }

    // Declared first and so destroyed last, after the members that may still use files in it.
    TempDir dir;
    platform::FakeClock clock{jamTestTime()};
    RecordingSink screen;
    LogCapture log;
    std::unique_ptr<MessageBuffer> message;
};
