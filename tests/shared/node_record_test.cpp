/*
 * Guards the byte layout of the node record and the conversions to and from other record forms.
 * Records go to disk as they lie in memory, so the tests compare raw bytes, not just members, and
 * a moved or wrongly cleared byte shows up. Most start from a record filled with distinct bytes,
 * copy it to an expected image, change the few bytes that should differ and then run the function.
 * The rest check a default record, one for an earlier release and one taken over from the old
 * file.
 */
#include "shared/node_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shared/text_field.h"
#include "support/record_layout.h"

namespace {

// Names the record type once, so that the table below holds just member, offset and width.
#define NODE_FIELD(member, offset, width) FIELD_LAYOUT(NodeRecord, member, offset, width)

TEST(NodeRecordLayout, EveryFieldAtItsOffsetAndWidth) {
    // Each offset is the one before plus its width, up to 245 + 11 = 256. lastBcl at 165 is four
    // bytes wide but not on a multiple of four: the record has no padding, and a member added
    // without taking its bytes from a reserved field moves all that follow.
    const FieldLayout fields[] = {
        NODE_FIELD(signature, 0, 2),         NODE_FIELD(writeLevel, 2, 2),
        NODE_FIELD(address, 4, 8),           NODE_FIELD(viaSystem, 12, 8),
        NODE_FIELD(capability, 20, 2),       NODE_FIELD(flags, 22, 2),
        NODE_FIELD(compression, 24, 1),      NODE_FIELD(reserved25, 25, 1),
        NODE_FIELD(groups, 26, 4),           NODE_FIELD(attachStatus, 30, 2),
        NODE_FIELD(sysopName, 32, 36),       NODE_FIELD(areaMgrPassword, 68, 17),
        NODE_FIELD(reserved85, 85, 1),       NODE_FIELD(packetPassword, 86, 9),
        NODE_FIELD(useAka, 95, 1),           NODE_FIELD(lastReceived, 96, 4),
        NODE_FIELD(lastSent, 100, 4),        NODE_FIELD(newBundle, 104, 4),
        NODE_FIELD(pktPath, 108, 53),        NODE_FIELD(autoPassiveDays, 161, 2),
        NODE_FIELD(autoPassiveSize, 163, 2), NODE_FIELD(lastBcl, 165, 4),
        NODE_FIELD(autoBclDays, 169, 2),     NODE_FIELD(ref, 171, 4),
        NODE_FIELD(reserved175, 175, 17),    NODE_FIELD(email, 192, 53),
        NODE_FIELD(reserved245, 245, 11),
    };
    expectFieldsInOrder(fields, NODE_RECORD_SIZE);
}

TEST(NodeRecordLayout, NumbersAreLittleEndian) {
    NodeRecord record{};
    record.address = {2, 280, 5, 7};
    record.ref = 0x0A0B0C0D;
    const std::vector<std::uint8_t> bytes = recordBytes(record);
    // 280 is 0x0118, stored as 24 and then 1.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 4, bytes.begin() + 12),
              (std::vector<std::uint8_t>{2, 0, 24, 1, 5, 0, 7, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 171, bytes.begin() + 175),
              (std::vector<std::uint8_t>{0x0D, 0x0C, 0x0B, 0x0A}));
}

TEST(NodeTexts, EveryTextEndsWithinItsField) {
    NodeRecord record = distinctRecord<NodeRecord>();
    // The texts are filled to the last byte with no closing zero, as a damaged record could have
    // them.
    std::memset(record.sysopName, 'S', sizeof record.sysopName);
    std::memset(record.areaMgrPassword, 'A', sizeof record.areaMgrPassword);
    std::memset(record.packetPassword, 'P', sizeof record.packetPassword);
    std::memset(record.pktPath, 'K', sizeof record.pktPath);
    std::memset(record.email, 'E', sizeof record.email);
    EXPECT_EQ(fieldText(record.email).size(), 53u);  // a read is bounded even before
    std::vector<std::uint8_t> expected = recordBytes(record);
    // These are the last bytes of the five texts, such as 32 + 36 - 1 = 67 for sysopName. Only
    // they may change.
    for (std::size_t last : {67, 84, 94, 160, 244}) expected[last] = 0;

    terminateNodeTexts(record);
    EXPECT_EQ(recordBytes(record), expected);
    EXPECT_EQ(fieldText(record.sysopName), std::string(35, 'S'));
    EXPECT_EQ(fieldText(record.packetPassword), std::string(8, 'P'));
}

TEST(NodeDefaults, DefaultRecordIsActiveType2PlusWithTheDefaultMethod) {
    NodeRecord expected{};
    expected.flags = NODE_ACTIVE;
    expected.capability = CAPABILITY_TYPE_2PLUS;
    expected.compression = 5;
    // Only the low byte of the method goes into the one-byte field: 0x0105 gives 5.
    EXPECT_EQ(recordBytes(defaultNodeRecord(0x0105)), recordBytes(expected));
}

TEST(NodeDefaults, ACopyLosesOnlyItsTimes) {
    NodeRecord record = distinctRecord<NodeRecord>();
    std::vector<std::uint8_t> expected = recordBytes(record);
    // The offsets are those of lastReceived, lastSent, newBundle, lastBcl and ref, four bytes
    // each. autoBclDays at 169 lies between the last two and must stay.
    for (std::size_t offset : {96, 100, 104, 165, 171}) std::fill_n(expected.begin() + offset, 4, 0);
    clearNodeTimes(record);
    EXPECT_EQ(recordBytes(record), expected);
}

TEST(PreviousReleaseNode, TheFirst96BytesWithUseAkaUpTo15) {
    // 15 is the highest AKA number kept; from 16 on, 0 is written.
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0, 0}, {15, 15}, {16, 0}, {20, 0}, {255, 0}};
    for (auto [useAka, written] : cases) {
        NodeRecord record = distinctRecord<NodeRecord>();
        record.flags = 0x0C24;  // bits without a name travel too
        record.useAka = useAka;
        const std::vector<std::uint8_t> in = recordBytes(record);
        const auto out = previousReleaseNodeRecord(record);
        for (std::size_t i = 0; i < 95; ++i) EXPECT_EQ(out[i], in[i]) << "byte " << i;
        EXPECT_EQ(out[95], written) << int{useAka};
        // The limit applies to the copy: the caller's record keeps its AKA.
        EXPECT_EQ(record.useAka, useAka);
    }
}

TEST(OldNodeFile, NamedFieldsAreTakenOverAndTheRestIsZero) {
    OldNodeRecord old = distinctRecord<OldNodeRecord>();
    old.flags = 0x0C24;
    // The bytes after the zero are leftovers. The expected record has zeros there, so the text
    // must be copied up to its end, not as nine raw bytes.
    std::memcpy(old.packetPassword, "PW\0garbag", 9);
    const NodeRecord record = convertOldNodeRecord(old);
    const std::vector<std::uint8_t> in = recordBytes(old);

    NodeRecord expected{};
    std::memcpy(expected.signature, "NO", 2);
    expected.address = old.address;
    expected.capability = old.capability;
    expected.compression = old.compression;
    expected.flags = 0x0C24;
    expected.groups = old.groups;
    expected.attachStatus = old.attachStatus;
    // In the old record the password starts at byte 54 and the sysop name at 92. One byte less
    // than each field is taken, which leaves its last byte zero.
    std::memcpy(expected.areaMgrPassword, &in[54], 16);  // the 17th byte ends the text
    std::memcpy(expected.packetPassword, "PW", 2);
    expected.viaSystem = old.viaSystem;
    std::memcpy(expected.sysopName, &in[92], 35);
    EXPECT_EQ(recordBytes(record), recordBytes(expected));
    // The fill gives each of these bytes its offset plus one. The address starts with 1 and 2,
    // read as 0x0201; viaSystem starts with 0x55, so it lies at offset 84.
    EXPECT_EQ(record.address, (NodeAddress{0x0201, 0x0403, 0x0605, 0x0807}));
    EXPECT_EQ(record.viaSystem, (NodeAddress{0x5655, 0x5857, 0x5A59, 0x5C5B}));
}

}  // namespace
