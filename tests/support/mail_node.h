// A mail-processor node for the tests of one stage: its directories in a
// temporary directory, its configuration made the run's own, the log and the
// console recorded, and everything put back as it was when it goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/address.h"
#include "shared/config_record.h"
#include "shared/services.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"

struct LoggedLine {
    std::string text;
    std::uint16_t level;
};

class MailNode {
public:
    explicit MailNode(const NodeAddress& mainAddress = {2, 280, 2, 0});
    ~MailNode();
    MailNode(const MailNode&) = delete;
    MailNode& operator=(const MailNode&) = delete;

    const TempDir& dir() const { return dir_; }
    const NodeLayout& layout() const { return layout_; }
    std::string inbound() const { return layout_.inbound(); }
    std::string outbound() const { return layout_.outbound(); }

    // Every line logged while the node lives, in order.
    const std::vector<LoggedLine>& logged() const;
    // The number of logged lines holding `text`.
    int logCount(std::string_view text) const;
    bool hasLogged(std::string_view text) const { return logCount(text) > 0; }
    // Every logged line, one per line, for failure messages.
    std::string logText() const;
    const RecordingSink& screen() const { return screen_; }

private:
    TempDir dir_;
    NodeLayout layout_;
    RecordingSink screen_{25};
    ProgramServices savedServices_;
    std::string savedConfigDirectory_;
};
