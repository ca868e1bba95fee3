// A node laid out for MUDREY2 in a temporary directory: its configuration,
// areas and Hudson base are written by the test, and the built program runs
// as a SysOp's batch file runs it.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/jam_base.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/names.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/message_buffer.h"
#include "support/jam_messages.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/record_fixtures.h"

class MaintNode {
public:
    static constexpr NodeAddress MAIN_ADDRESS{2, 280, 1, 0};

    MaintNode() : config_(makeNodeConfig(layout_, MAIN_ADDRESS)) {
        layout_.root = dir_.path();
        config_ = makeNodeConfig(layout_, MAIN_ADDRESS);
        config_.maxExports = 64;
        config_.logMask = 0xFFFF;
    }

    ConfigRecord& config() { return config_; }
    const NodeLayout& layout() const { return layout_; }
    const TempDir& dir() const { return dir_; }
    std::string base() const { return layout_.messageBase(); }

    // Writes ZARVO.CFG and the areas as the configuration program does, and
    // an empty Hudson base with the SysOp's last-read record where none is.
    bool write(const std::vector<AreaRecord>& areas = {}) {
        if (!writeNode(layout_, config_)) return false;
        for (const char* name : {"MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS", "MSGINFO.BBS"})
            if (!platform::fileExists(base() + name)) dir_.write(std::string("msgbase/") + name, "");
        if (!platform::fileExists(base() + "LASTREAD.BBS")) dir_.write("msgbase/LASTREAD.BBS", std::string(400, '\0'));
        ::config = config_;
        configDirectory = dir_.path();
        return writeAreaFile(areas);
    }

    ProgramResult run(std::vector<std::string> arguments,
                      std::vector<std::pair<std::string, std::string>> environment = {}) const {
        arguments.insert(arguments.begin(), MUDREY2_PATH);
        environment.emplace_back("ZARVO", dir_.path());
        return runCaptured(arguments, environment);
    }
    std::string log() const { return dir_.read("zarvo.log"); }

private:
    TempDir dir_;
    NodeLayout layout_;
    ConfigRecord config_{};
};

inline bool includes(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A Hudson area on board.
inline AreaRecord hudsonArea(const std::string& tag, int board) {
    AreaRecord area = makeAreaRecord(tag);
    area.hudsonBoard = static_cast<std::uint16_t>(board);
    return area;
}

// Writes messages 1 to 4 into the JAM base at basePath: the even ones dated
// today, the odd ones long ago, for a purge by age to take. false when a
// write failed.
inline bool writeJamMessagesOfTwoAges(const std::string& basePath) {
    MessageBuffer message(64 * 1024);
    const platform::BrokenTime now = platform::breakDown(platform::wallNow());
    for (int n = 1; n <= 4; ++n) {
        TestMessage source;
        source.subject = "Message " + std::to_string(n);
        if (n % 2 == 0) {
            source.year = static_cast<std::uint16_t>(now.year);
            source.month = static_cast<std::uint16_t>(now.month + 1);
            source.day = static_cast<std::uint16_t>(now.day);
        }
        fillMessage(message, source);
        if (!jamWriteMessage(basePath, message, false)) return false;
    }
    jamCloseBaseNow();
    return true;
}

// Marks the message at 0-based index position of the JAM base at basePath
// deleted, as a reader does: the flag, and one active message less. false
// when the base cannot be read or written.
inline bool markJamMessageDeleted(const std::string& basePath, std::size_t position) {
    std::string index, headers;
    if (!platform::readWholeFile(basePath + ".jdx", index) || !platform::readWholeFile(basePath + ".jhr", headers))
        return false;
    JamIndexRecord record{};
    if ((position + 1) * sizeof record > index.size()) return false;
    std::memcpy(&record, index.data() + position * sizeof record, sizeof record);
    JamMessageHeader header{};
    JamBaseHeader base{};
    if (record.hdrOffset + sizeof header > headers.size()) return false;
    std::memcpy(&header, headers.data() + record.hdrOffset, sizeof header);
    std::memcpy(&base, headers.data(), sizeof base);
    header.attribute |= JAM_MSG_DELETED;
    --base.activeMsgs;
    std::memcpy(headers.data() + record.hdrOffset, &header, sizeof header);
    std::memcpy(headers.data(), &base, sizeof base);
    return platform::writeFileAtomically(basePath + ".jhr", headers.data(), headers.size());
}
