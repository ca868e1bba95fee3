#include "support/jam_messages.h"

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
