#include "support/mail_node.h"

#include <algorithm>
#include <stdexcept>

#include "shared/config.h"
#include "shared/files.h"
#include "shared/screen.h"

namespace {

std::vector<LoggedLine> loggedLines;

void recordLogEntry(std::string_view text, std::uint16_t level, unsigned errorlevel) {
    loggedLines.push_back({std::string(text), level});
    if (errorlevel != 0) endRun(static_cast<int>(errorlevel));
}

}  // namespace

MailNode::MailNode(const NodeAddress& mainAddress)
    : layout_{dir_.path()}, savedServices_(services), savedConfigDirectory_(configDirectory) {
    config = makeNodeConfig(layout_, mainAddress);
    if (!writeNode(layout_, config)) throw std::runtime_error("cannot lay out the node");
    configDirectory = dir_.path();
    loggedLines.clear();
    services.openFile = zarvoOpenFile;
    services.logEntry = recordLogEntry;
    screenSetSink(&screen_);
    screenInit();
}

MailNode::~MailNode() {
    screenSetSink(nullptr);
    services = savedServices_;
    configDirectory = savedConfigDirectory_;
    config = ConfigRecord{};
}

const std::vector<LoggedLine>& MailNode::logged() const { return loggedLines; }

int MailNode::logCount(std::string_view text) const {
    return static_cast<int>(std::count_if(loggedLines.begin(), loggedLines.end(), [&](const LoggedLine& line) {
        return line.text.find(text) != std::string::npos;
    }));
}

std::string MailNode::logText() const {
    std::string text;
    for (const LoggedLine& line : loggedLines) text += line.text + "\n";
    return text;
}
