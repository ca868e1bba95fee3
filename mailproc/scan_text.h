// What Scan adds to the text of a locally written echomail before it leaves:
// the tear and origin lines, the TID line and the AREA line. Each step works
// on the message's text area and refuses, leaving the text as it was, what
// would not fit.
#pragma once

#include <string>
#include <string_view>

#include "shared/message_buffer.h"

struct ConfigRecord;

// The tear line of the configured TearLineType, with its CR; empty for the
// types that send none.
std::string scanTearLine(const ConfigRecord& configuration);
// Whether the configured TearLineType also asks for a TID line.
bool scanSendsTid(const ConfigRecord& configuration);

// A text without a " * Origin:" line gets the tear line and
// " * Origin: <origin> (<address>)" appended, on a line of its own. With
// reTear a text that has one gets the tear line in place of the tear line
// before it (blank lines passed over), or just before it when there is none.
bool addTearAndOrigin(TextArea& text, std::string_view tearLine, std::string_view origin,
                      std::string_view address, bool reTear);
// Replaces the first "^ATID:" line by this system's at the start of the text.
bool replaceTidLine(TextArea& text);
// Puts "AREA:<tag>" at the start of the text.
bool insertAreaLine(TextArea& text, std::string_view tag);
