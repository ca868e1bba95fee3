/*
 * Turns a message into a copy for one node; inserting the lines can fail, so it comes before the
 * addresses change.
 */
#include "msgbase/rescan_output.h"

#include "shared/kludges.h"

bool makeRescannedCopy(MessageBuffer& message, const RescanArea& area, const NodeAddress& destination) {
    std::string lines = "AREA:" + area.tag + "\r\x01RESCANNED " + formatNodeAddress(area.aka) + "\r";
    if (insertText(message.text.area(), lines) == nullptr) return false;
    message.origin = area.aka;
    message.destination = destination;
    return true;
}
