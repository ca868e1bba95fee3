/*
 * Makes a temporary node the process's own by replacing global services, configuration and screen
 * sink, then undoes this on destruction.
 */
#include "support/mail_node.h"

#include <stdexcept>

#include "shared/config.h"
#include "shared/files.h"
#include "shared/screen.h"

// log is declared first, so savedServices_ already holds its hook; the log's own destructor,
// running later, restores the original service.
MailNode::MailNode(const NodeAddress& mainAddress)
    : layout_{dir_.path()}, savedServices_(services), savedConfigDirectory_(configDirectory) {
    config = makeNodeConfig(layout_, mainAddress);
    if (!writeNode(layout_, config)) throw std::runtime_error("cannot lay out the node");
    configDirectory = dir_.path();
    services.openFile = zarvoOpenFile;
    screenSetSink(&screen_);
    screenInit();
}

MailNode::~MailNode() {
    screenSetSink(nullptr);
    services = savedServices_;
    configDirectory = savedConfigDirectory_;
    config = ConfigRecord{};
}
