/*
 * Fills message buffers from plain test values and writes a series of them into a JAM base,
 * reusing one buffer whose size comes from config.maxMessageSizeKb, so the configuration must be
 * set before.
 */
#include "support/jam_messages.h"

#include "msgbase/jam_base.h"
#include "shared/config.h"
#include "shared/text_field.h"

void fillMessage(MessageBuffer& message, const TestMessage& source) {
    message.clear();
    setFieldText(message.from, source.from);
    setFieldText(message.to, source.to);
    setFieldText(message.subject, source.subject);
    message.year = source.year;
    message.month = source.month;
    message.day = source.day;
    message.hour = source.hour;
    message.minute = source.minute;
    message.second = source.second;
    message.attribute = source.attribute;
    message.text.assign(source.text);
}

bool writeLocalEchomail(const std::string& basePath, int count, const std::function<std::string(int)>& textOf) {
    MessageBuffer message(std::size_t{config.maxMessageSizeKb} * 1024);
    bool written = true;
    // Stops at the first failed write. A count of 0 writes nothing and returns true.
    for (int i = 0; i < count && written; ++i) {
        TestMessage local;
        local.subject = "Local echo " + std::to_string(i);
        local.text = textOf(i);
        fillMessage(message, local);
        written = jamWriteMessage(basePath, message, true);
    }
    // Reached after a failed write too, so the base is closed either way.
    jamCloseBaseNow();
    return written;
}
