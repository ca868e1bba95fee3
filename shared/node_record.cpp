/*
 * Creates node records and converts them from and to older layouts. Both defaultNodeRecord and
 * convertOldNodeRecord start from a zeroed record, so whatever they do not set, such as the times,
 * stays 0. terminateNodeTexts overwrites the last byte of each text field it names, so a text that
 * fills its field loses one character.
 */
#include "shared/node_record.h"

#include <cstring>

#include "shared/text_field.h"

void terminateNodeTexts(NodeRecord& record) {
    record.sysopName[sizeof record.sysopName - 1] = '\0';
    record.areaMgrPassword[sizeof record.areaMgrPassword - 1] = '\0';
    record.packetPassword[sizeof record.packetPassword - 1] = '\0';
    record.pktPath[sizeof record.pktPath - 1] = '\0';
    record.email[sizeof record.email - 1] = '\0';
}

NodeRecord defaultNodeRecord(std::uint16_t defaultMethod) {
    NodeRecord record{};
    record.flags = NODE_ACTIVE;
    record.capability = CAPABILITY_TYPE_2PLUS;
    record.compression = static_cast<std::uint8_t>(defaultMethod);
    return record;
}

void clearNodeTimes(NodeRecord& record) {
    record.lastReceived = 0;
    record.lastSent = 0;
    record.newBundle = 0;
    record.lastBcl = 0;
    record.ref = 0;
}

std::array<std::uint8_t, PREVIOUS_RELEASE_NODE_SIZE> previousReleaseNodeRecord(const NodeRecord& record) {
    NodeRecord copy = record;
    // Values above 15 become the automatic choice, in a copy, so the caller's record keeps its own
    // value.
    if (copy.useAka > 15) copy.useAka = USE_AKA_AUTO;
    std::array<std::uint8_t, PREVIOUS_RELEASE_NODE_SIZE> old;
    // Only the leading bytes are taken, which requires the older layout to be a prefix of the
    // current one.
    std::memcpy(old.data(), &copy, old.size());
    return old;
}

NodeRecord convertOldNodeRecord(const OldNodeRecord& old) {
    NodeRecord record{};
    std::memcpy(record.signature, NODE_SIGNATURE, sizeof record.signature);
    record.address = old.address;
    record.capability = old.capability;
    record.compression = old.compression;
    record.flags = old.flags;
    record.groups = old.groups;
    record.attachStatus = old.attachStatus;
    setFieldText(record.areaMgrPassword, fieldText(old.areaMgrPassword));
    setFieldText(record.packetPassword, fieldText(old.packetPassword));
    record.viaSystem = old.viaSystem;
    setFieldText(record.sysopName, fieldText(old.sysopName));
    return record;
}
