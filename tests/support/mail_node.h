// A mail-processor node for the tests of one stage: its directories in a
// temporary directory, its configuration made the run's own, the log and the
// console recorded, and everything put back as it was when it goes.
#pragma once

#include <string>
#include <vector>

#include "shared/address.h"
#include "shared/services.h"
#include "support/log_capture.h"
#include "support/recording_sink.h"
#include "support/temp_dir.h"
#include "tools/lib/node_layout.h"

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

    LogCapture log;  // every line logged while the node lives
    // The rows of the console finished while the node lives.
    const std::vector<std::string>& screenRows() const { return screen_.finished; }

private:
    TempDir dir_;
    NodeLayout layout_;
    RecordingSink screen_{25};
    ProgramServices savedServices_;
    std::string savedConfigDirectory_;
};
