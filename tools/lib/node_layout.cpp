#include "tools/lib/node_layout.h"

#include "platform/file.h"
#include "platform/names.h"
#include "shared/text_field.h"

ConfigRecord makeNodeConfig(const NodeLayout& layout, const NodeAddress& address) {
    ConfigRecord record;
    initNewConfigRecord(record);
    record.akas[0].address = address;
    setFieldText(record.sysopName, "Demo SysOp");
    setFieldText(record.messageBasePath, layout.messageBase());
    setFieldText(record.netmailPath, layout.netmail());
    setFieldText(record.inboundPath, layout.inbound());
    setFieldText(record.outboundPath, layout.outbound());
    setFieldText(record.logFileName, layout.logFile());
    record.activeTimeOut = 10;
    // Links that a node does not list get ARC bundles, as before new
    // configurations zipped them: the tests empty that line to keep
    // forwarded mail in the outbound as plain packets.
    record.defaultCompression = ARCHIVE_ARC;
    return record;
}

bool writeNode(const NodeLayout& layout, const ConfigRecord& record) {
    for (const std::string& directory : {layout.root, layout.messageBase(), layout.netmail(), layout.inbound(),
                                         layout.outbound()})
        if (!platform::isDirectory(directory) && !platform::makeDirectory(directory)) return false;
    return platform::writeFileAtomically(layout.configFile(), &record, sizeof record, platform::MODE_PRIVATE);
}
