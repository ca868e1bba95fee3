// The addresses of a whole message: the zones of a netmail from its MSGID and
// INTL lines, points to and from their fakenet form with the FMPT and TOPT
// lines, and the addresses the tosser notes in a bad message.
#pragma once

#include <string_view>

#include "shared/address.h"
#include "shared/message_buffer.h"

// The address after the first line of the text that begins with `tag`
// ("^AZARVO SRC: "); all zero when there is none or it does not parse.
NodeAddress parseKludgeAddress(const char* text, std::string_view tag);

// The end of a message whose point a FMPT (origin) or TOPT (destination)
// line carries.
enum class PointLine { Origin, Destination };
// Puts the FMPT line of the origin's point or the TOPT line of the
// destination's at the start of the text. false, logged, when the text has
// no room for it: stored or sent on, the message then loses that point.
bool addPointLine(MessageBuffer& message, PointLine end);

// For software without points: FMPT and TOPT set the points, and each end
// that becomes a node of a fakenet loses its FMPT or TOPT line.
void convertPointsToFakenet(MessageBuffer& message);
// The reverse: each end on a fakenet becomes a point again and gets its FMPT
// or TOPT line at the start of the text. false when the text had no room for
// a line (logged; the address is converted all the same).
bool convertFakenetToPoints(MessageBuffer& message);
// Settles both zones of a netmail from its MSGID and INTL lines, then turns
// fakenet ends into points.
bool resolveNetmailZones(MessageBuffer& message);
// Puts an INTL line at the start of the text unless it has one; false when
// the text has no room for it.
bool addIntlKludge(MessageBuffer& message);
