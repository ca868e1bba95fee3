// Messages for the JAM tests, built in code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shared/message_buffer.h"

struct TestMessage {
    std::string from = "Alice Sender";
    std::string to = "Bob Receiver";
    std::string subject = "Test subject";
    // Lines end in CR; kludge lines begin with ^A.
    std::string text = "Hello.\r";
    std::uint16_t year = 2024, month = 5, day = 17, hour = 12, minute = 34, second = 56;
    std::uint16_t attribute = 0;
};

// message cleared and filled from source.
void fillMessage(MessageBuffer& message, const TestMessage& source);

// Writes count local echomail messages into the JAM base at basePath, as a
// reader does: subjects "Local echo 0" on, each text textOf(its number).
// false when a write failed.
bool writeLocalEchomail(const std::string& basePath, int count, const std::function<std::string(int)>& textOf);
