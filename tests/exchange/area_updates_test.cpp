// The areas of ZARVO.AR updated from MESSAGES.RA and from a backbone list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/area_updates.h"
#include "platform/faults.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "support/export_fixture.h"
#include "support/scripted_dialogs.h"
#include "tools/lib/record_fixtures.h"

namespace {

// Feeds small source files, built in memory, to the two imports and reads ZARVO.AR back to see
// which areas and fields changed. ScriptedDialogs supplies the answers an import asks for and
// collects its questions and messages, so a test checks both the dialog and the file. area()
// fetches one record by its tag for field checks; areaFile() returns the raw bytes where nothing
// at all may change.
class AreaUpdatesTest : public AutoExportTest {
protected:
    std::string areaFile() const { return readFile(dir.file("ZARVO.AR")); }
    AreaRecord area(const char* tag) {
        // Reads the file anew at each call, so a record fetched before an import doesn't show its
        // changes.
        for (const AreaRecord& a : readAreaFile())
            if (fieldText(a.tag) == tag) return a;
        // Records the failure but lets the test go on with an empty record, since a function that
        // returns a value can't use the ASSERT macros.
        ADD_FAILURE() << tag;
        return {};
    }
};

// A 224-byte MESSAGES.RA record.
std::string raRecord(unsigned number, const std::string& name, const std::string& jamPath, unsigned security) {
    // The three security values count up from one argument, 100 giving 100, 101 and 102, so that
    // swapped fields show. The flag words have a different value in each byte for the same reason:
    // stored low byte first, 0x04030201 puts 1 in the first flag byte and 0x08070605 puts 8 in the
    // last.
    return expectedRecord(224, {num(0, 2, number), pascal(4, 41, name), num(46, 1, 3), num(47, 1, 0x45),
                                num(48, 1, 20), num(49, 1, 21), num(50, 2, 600), num(52, 2, security),
                                num(54, 4, 0x04030201), num(58, 4, 0x08070605), num(62, 2, security + 1),
                                num(72, 2, security + 2), pascal(82, 59, "An origin"), num(144, 1, 18),
                                pascal(145, 61, jamPath), num(206, 2, 7), num(208, 2, 8), num(214, 1, 1),
                                num(215, 2, 99)});
}

// No answers are scripted, as the refusal is expected before a file is asked for.
TEST_F(AreaUpdatesTest, RaInfoOnlyForRemoteAccess) {
    config.bbsProgram = BBS_PROBOARD;
    std::string original = areaFile();
    ScriptedDialogs dialogs;
    importRaAreaInfo(dialogs);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"This function only supports RemoteAccess"});
    EXPECT_EQ(areaFile(), original);
}

TEST_F(AreaUpdatesTest, RaInfoMatchesHudsonByAreaNumberAndJamByTheWholePath) {
    config.bbsProgram = BBS_RA_250;
    // Four records, of which two count. Board 5 belongs to no area, and /bbs/jam/betaS is one
    // letter longer than BETA's path, so a match by prefix would be caught. Board 20 is ALPHA's,
    // and the last path equals BETA's but for case, which is ignored.
    std::string source = raRecord(5, "Other", "", 1) + raRecord(0, "Betas", "/bbs/jam/betaS", 2) +
                         raRecord(20, "Alpha on the BBS", "", 100) + raRecord(0, "Beta on the BBS", "/BBS/JAM/BETA", 200);
    ScriptedDialogs dialogs = run(importRaAreaInfo, source, {"@", "Y"});
    EXPECT_EQ(dialogs.questions, std::vector<std::string>{"Also set Board Code?"});
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"2 areas processed"});
    AreaRecord alpha = area("ALPHA");
    EXPECT_EQ(fieldText(alpha.comment), "Alpha echo");  // kept
    EXPECT_EQ(+alpha.readSecurity, 100);
    EXPECT_EQ(+alpha.writeSecurity, 101);
    EXPECT_EQ(+alpha.sysopSecurity, 102);
    EXPECT_EQ(+alpha.boardCode, 0);
    EXPECT_EQ(+alpha.maxMessages, 600);
    EXPECT_EQ(+alpha.daysOld, 20);
    EXPECT_EQ(+alpha.daysReceived, 21);
    EXPECT_EQ(+alpha.status, 3);
    EXPECT_EQ(+alpha.bbsAttributes, 0x45);
    EXPECT_EQ(+alpha.minimumAge, 18);
    EXPECT_EQ(+alpha.bbsGroup, 7);
    EXPECT_EQ(+alpha.altGroups[0], 8);
    EXPECT_EQ(+alpha.allGroups, 1);
    EXPECT_EQ(+alpha.netReplyArea, 99);
    EXPECT_EQ(+alpha.readFlags[0], 1);
    EXPECT_EQ(+alpha.readNotFlags[3], 8);
    AreaRecord beta = area("BETA");
    // BETA had no comment, so the name from the record fills it, unlike ALPHA's above.
    EXPECT_EQ(fieldText(beta.comment), "Beta on the BBS");
    EXPECT_EQ(fieldText(beta.origin), "An origin");
    EXPECT_EQ(+beta.readSecurity, 200);
    // BETA's record is the fourth of the source; its own number field is 0, so the position is
    // what counts.
    EXPECT_EQ(+beta.boardCode, 4);
    EXPECT_EQ(+area("DELTA").readSecurity, +readAreaFile()[2].readSecurity);
}

TEST_F(AreaUpdatesTest, RaInfoWithoutBoardCodesAndWithTheOlderLayout) {
    config.bbsProgram = BBS_RA_BEFORE_200;
    std::string old;
    // These 128-byte records carry no board number, so the position decides: record 20 is ALPHA's
    // and gives 500 + 20 = 520, record 2 is KAPPA's.
    for (int board = 1; board <= 20; ++board)
        old += expectedRecord(128, {pascal(0, 41, "Old " + std::to_string(board)), num(48, 2, 500 + board),
                                    pascal(66, 59, std::string(58, 'o')), num(66, 1, 200)});  // a length past its field
    ScriptedDialogs dialogs = run(importRaAreaInfo, old, {"@"});
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"2 areas processed"});  // ALPHA and KAPPA
    EXPECT_EQ(+area("ALPHA").readSecurity, 520);
    // The stored length of 200 is limited to the 58 characters the field can hold, so nothing
    // behind the field is taken in.
    EXPECT_EQ(fieldText(area("KAPPA").origin), std::string(58, 'o'));
    config.bbsProgram = BBS_RA_200;  // the record of board n is record n
    // The number fields are 0, so a match by number would find nothing. Record 20 gives ALPHA 300
    // + 20 = 320, and record 2 reaches BETA through its path.
    std::string source = raRecord(0, "", "", 1) + raRecord(0, "", "/bbs/jam/beta", 2);
    for (int n = 3; n <= 20; ++n) source += raRecord(0, "", "", 300 + n);
    dialogs = run(importRaAreaInfo, source, {"@", "N"});
    EXPECT_EQ(+area("ALPHA").readSecurity, 320);
    EXPECT_EQ(+area("BETA").boardCode, 250);  // as it was

}

// A tag has to match as a whole but in either case: ALPHA2 is passed over and alpha is taken, its
// trailing blanks cut. BETA has no description and doesn't count, which leaves ALPHA, GAMMA and
// DELTA as the three imported.
TEST_F(AreaUpdatesTest, BackboneDescriptions) {
    std::string text = "ALPHA2 The wrong one\r\n"
                       "alpha    Some text   \r\n"
                       "BETA\n"
                       "GAMMA " + std::string(60, 'g') + "\n";
    // One line of 70000 characters stands before DELTA, so a reader that gives up on a long line,
    // or on the file behind it, would miss the last description.
    text += std::string(70000, ';') + "\nDELTA Far down\n";
    ScriptedDialogs dialogs = run(importBackboneDescriptions, text, {"@"});
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"3 descriptions imported"});
    EXPECT_EQ(fieldText(area("ALPHA").comment), "Some text");
    EXPECT_EQ(fieldText(area("BETA").comment), "");  // the fixture's, kept
    EXPECT_EQ(fieldText(area("GAMMA").comment), std::string(50, 'g'));
    EXPECT_EQ(fieldText(area("DELTA").comment), "Far down");
}

TEST_F(AreaUpdatesTest, FailedWriteLeavesTheAreaFileWhole) {
    // Taken before the import, as the comparison needs the bytes of the untouched file.
    std::string original = areaFile();
    dir.write("SOURCE", "ALPHA New text\n");
    ScriptedDialogs dialogs({dir.file("SOURCE")});
    platform::faults::failWriteAfter(2);
    importBackboneDescriptions(dialogs);
    // The fault setting is global; 0 turns it off so that it can't strike a later write or test.
    platform::faults::failWriteAfter(0);
    EXPECT_EQ(areaFile(), original);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Can't write file ZARVO.AR"});
}

}  // namespace
