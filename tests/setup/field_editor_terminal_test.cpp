// What the field editor leaves in the stored records: KELPIN2 and the
// editors' demo in tmux at 80 x 25 over a node's configuration directory,
// driven with keys, and then the record files read byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/names.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "support/editors_demo_terminal.h"
#include "support/kelpin_exit.h"
#include "support/record_layout.h"
#include "tools/lib/record_fixtures.h"

namespace {

// Runs real editing sessions and judges them by the bytes they leave on disk. A test first sets up
// `record`, a node file or an area file, since a session works from what was saved before it
// started. Keys then go in step by step, with waits for text on the screen in between so that a
// key does not reach the wrong window. After the program is left with saving, the files are read
// back and compared, often against the untouched `record`. The helpers contain fatal assertions,
// which return only from the helper, so callers wrap them in ASSERT_NO_FATAL_FAILURE to stop the
// test as well.
class FieldEditorTerminal : public EditorsDemoTerminal {
protected:
    // KELPIN2 run by the shell after `prefix` ("cd /x && HOME=/y exec ").
    std::unique_ptr<TmuxSession> startKelpin(const std::string& prefix = "") const {
        // The prefix is joined to the path as it stands, so it has to end in a space. Its `exec`
        // makes KELPIN2 take the place of the shell.
        return start(prefix + KELPIN2_PATH);
    }
    // Leaves the main menu and saves.
    static void leaveAndSave(TmuxSession& session) {
        // One Escape is enough only from the main menu; callers close their submenus first.
        press(session, {"Escape"});
        ASSERT_TRUE(answerSaveQuestion(session, "y"));
    }
    // From the Node Manager's list, once the edited node is back in it.
    static void leaveNodeManager(TmuxSession& session) {
        // F10 closes the edit form as well as the list, so the list has to be on the screen before
        // the key is sent. Waiting for the end of the session lets the caller read the node file
        // afterwards.
        ASSERT_TRUE(session.waitFor("F1 Edit")) << session.capture();
        press(session, {"F10"});
        ASSERT_TRUE(session.waitForEnd()) << session.capture();
    }
    // Moves the Node Manager's bar with a hot letter to the item whose help
    // line is `help`.
    static void moveToItem(TmuxSession& session, const std::string& letter, const std::string& help) {
        // The help line is looked for before a key is pressed, so an item that is already current
        // gets no key. Several items can share a hot letter, hence up to ten presses; the
        // assertion after the loop checks the result of the last one.
        for (int tries = 0; tries < 10 && !session.waitFor(help, 500); ++tries) press(session, {letter});
        ASSERT_TRUE(session.waitFor(help)) << session.capture();
    }
};

template <std::size_t N>
std::string fieldBytes(const char (&field)[N]) {
    // Takes all N bytes instead of stopping at the terminating null, so that remains of an older
    // text behind it show up in a comparison.
    return std::string(field, N);
}

template <std::size_t N>
std::string expectedBytes(std::string_view text) {
    // The array starts uninitialised, so the result depends on setFieldText filling all N bytes. N
    // cannot be deduced and has to be the size of the field compared with, or the two strings
    // differ in length.
    char field[N];
    setFieldText(field, text);
    return std::string(field, N);
}

TEST_F(FieldEditorTerminal, EnterOnAnAddressFieldWithoutAnAddressLeavesItUndefined) {
    auto session = startKelpin();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    // Miscellaneous, General options, SysOp name: an edit to save.
    press(*session, {"m", "Enter", "Enter", "Enter"});
    typeAndEnter(*session, "Jan Smit");
    // Addresses 1: Enter on AKA 1, shown as 0/0; "0/0" typed on AKA 2.
    press(*session, {"Escape", "a", "Enter", "Down"});
    ASSERT_TRUE(session->waitFor("AKA  1  0/0")) << session->capture();
    // The first Enter opens AKA 1 and the second accepts the 0/0 it shows without typing. Down and
    // Enter then open AKA 2 for the text typed next.
    press(*session, {"Enter", "Enter", "Down", "Enter"});
    typeAndEnter(*session, "0/0");
    press(*session, {"Escape", "Escape"});
    // Uplink manager, uplink 1: Enter on its address.
    press(*session, {"u", "Enter", "Enter"});
    ASSERT_TRUE(session->waitFor("Node number of the uplink")) << session->capture();
    // Opens the address, accepts it unchanged and closes the uplink. The Escape after the wait
    // closes the list of uplinks.
    press(*session, {"Enter", "Enter", "Escape"});
    ASSERT_TRUE(session->waitForGone("Node number of the uplink")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_NO_FATAL_FAILURE(leaveAndSave(*session));

    const ConfigRecord saved = savedConfig();
    EXPECT_EQ(fieldText(saved.sysopName), "Jan Smit");
    // Entry 0 is the main address, so 1 and 2 are the AKAs with those numbers on the screen.
    // Uplinks have no such offset: uplink 1 is entry 0.
    for (int aka : {1, 2}) EXPECT_TRUE(recordBytes(saved.akas[aka]) == recordBytes(record.akas[aka])) << aka;
    EXPECT_TRUE(recordBytes(saved.uplinks[0]) == recordBytes(record.uplinks[0]));

    // A node's "Via system" in the Node Manager.
    const NodeRecord node = makeNodeRecord({2, 280, 5, 0});
    ASSERT_TRUE(writeNodeFile({node}));
    session = startDemo("nodes");
    ASSERT_TRUE(session->waitFor(" 1/1 ")) << session->capture();
    press(*session, {"F1", "v"});
    ASSERT_TRUE(session->waitFor("Address where to route mail for this node to")) << session->capture();
    // Opens the field, accepts it as shown and closes the form with F10, which brings back the
    // list that leaveNodeManager waits for.
    press(*session, {"Enter", "Enter", "F10"});
    ASSERT_NO_FATAL_FAILURE(leaveNodeManager(*session));
    const std::vector<NodeRecord> nodes = readNodeFile();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_TRUE(recordBytes(nodes[0].viaSystem) == recordBytes(NodeAddress{}));
}

TEST_F(FieldEditorTerminal, AShorterTextClearsTheRestOfItsField) {
    // The old name has 15 characters and the new one 12. Were only the new text and its null
    // written, bytes 0 to 12 would change and "al" would remain at 13 and 14.
    setFieldText(record.sysopName, "Kelpin Terminal");
    saveConfig();
    auto session = startKelpin();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    press(*session, {"m", "Enter", "Enter", "Enter"});
    typeAndEnter(*session, "Zé Müller α£");
    ASSERT_TRUE(session->waitFor("Zé Müller α£")) << session->capture();
    press(*session, {"Escape", "Escape"});
    ASSERT_NO_FATAL_FAILURE(leaveAndSave(*session));
    // In code page 437.
    EXPECT_EQ(fieldBytes(savedConfig().sysopName), expectedBytes<36>("Z\x82 M\x81ller \xE0\x9C"));

    // A node's AreaMgr password in the Node Manager.
    NodeRecord node = makeNodeRecord({2, 280, 5, 0});
    // Sixteen characters and the null fill the 17 bytes. After "NEW" and a null in bytes 0 to 3,
    // an uncleared field would still hold "ECRETPASSWRD" from byte 4.
    setFieldText(node.areaMgrPassword, "OLDSECRETPASSWRD");
    ASSERT_TRUE(writeNodeFile({node}));
    session = startDemo("nodes");
    ASSERT_TRUE(session->waitFor(" 1/1 ")) << session->capture();
    press(*session, {"F1"});
    ASSERT_NO_FATAL_FAILURE(moveToItem(*session, "a", "Password for AreaMgr requests"));
    press(*session, {"Enter"});
    typeAndEnter(*session, "NEW");
    press(*session, {"F10"});
    ASSERT_NO_FATAL_FAILURE(leaveNodeManager(*session));
    const std::vector<NodeRecord> nodes = readNodeFile();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(fieldBytes(nodes[0].areaMgrPassword), expectedBytes<17>("NEW"));
}

TEST_F(FieldEditorTerminal, DirectoriesAreStoredFromTheRootWhereverTheyWereTyped) {
    const std::string home = dir.makeDir("home");
    const std::string work = dir.makeDir("work");
    const std::string tooLong = "outbound-directory-of-a-very-long-name";
    // These two checks guard the test's own premise, which depends on how long the temporary
    // directory's path is. The long name has 38 characters, 39 with its final slash, so `work`
    // needs at least 9 to pass 47, while the path under `home` has to fit.
    ASSERT_GT(work.size() + tooLong.size() + 1, 47u);
    ASSERT_LE((home + "fido/msgbase/").size(), 47u);
    auto session = startKelpin("cd " + work + " && HOME=" + home + " exec ");
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    // System info, Directories; the message base under the home directory.
    press(*session, {"s", "Enter", "d", "Enter"});
    ASSERT_TRUE(session->waitFor(" Directories ")) << session->capture();
    press(*session, {"Enter"});
    // The tilde is typed into the program, not the shell, so KELPIN2 itself has to expand it from
    // the HOME given in the prefix.
    typeAndEnter(*session, "~/fido/msgbase");
    ASSERT_TRUE(session->waitFor("Path not found. Create ?")) << session->capture();
    press(*session, {"y"});
    ASSERT_TRUE(session->waitFor(home + "fido/msgbase/")) << session->capture();
    // Relative to the directory KELPIN2 runs in.
    press(*session, {"i", "Enter"});
    typeAndEnter(*session, "inbound");
    ASSERT_TRUE(session->waitFor("Path not found. Create ?")) << session->capture();
    press(*session, {"y"});
    press(*session, {"n", "Enter"});
    // There is no `mail` directory under `work`, so the way in and out of it has to be resolved in
    // the text, leaving `work` + "netmail/".
    typeAndEnter(*session, "./mail/../netmail");
    ASSERT_TRUE(session->waitFor("Path not found. Create ?")) << session->capture();
    press(*session, {"y"});
    // Too long from the root: refused, and Esc keeps the directory it had.
    press(*session, {"o", "Enter"});
    typeAndEnter(*session, tooLong);
    ASSERT_TRUE(session->waitFor("Path too long. Edit path ?")) << session->capture();
    // "y" returns to the field, the first Escape gives up the edit, and the other two close
    // Directories and System info.
    press(*session, {"y", "Escape", "Escape", "Escape"});
    ASSERT_NO_FATAL_FAILURE(leaveAndSave(*session));

    const ConfigRecord saved = savedConfig();
    EXPECT_EQ(fieldText(saved.messageBasePath), home + "fido/msgbase/");
    EXPECT_EQ(fieldText(saved.inboundPath), work + "inbound/");
    EXPECT_EQ(fieldText(saved.netmailPath), work + "netmail/");
    EXPECT_EQ(fieldBytes(saved.outboundPath), fieldBytes(record.outboundPath));
    for (const std::string& made : {home + "fido/msgbase", work + "inbound", work + "netmail"})
        EXPECT_TRUE(platform::isDirectory(made)) << made;
    // The exact list also shows that neither `mail` nor the refused long name was created.
    EXPECT_EQ(platform::directoryNames(work), (std::vector<std::string>{"inbound", "netmail"}));
}

// A refused entry keeps what the field had: a mistyped main address stays
// the one the AKAs are typed against, a directory too long stays as it was.
TEST_F(FieldEditorTerminal, ARefusedEntryKeepsTheValueTheFieldHad) {
    record.akas[0].address = NodeAddress{2, 5020, 999, 0};
    saveConfig();
    // With an empty field, a kept value could not be told from a cleared one.
    ASSERT_NE(fieldText(record.outboundPath), "");
    const std::string work = dir.makeDir("work");
    auto session = startKelpin("cd " + work + " && exec ");
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    // Miscellaneous, Addresses 1: the main address, then AKA 1 from it.
    press(*session, {"m", "Enter", "a", "Enter", "Enter"});
    typeAndEnter(*session, "2:5020");
    ASSERT_TRUE(session->waitFor("Invalid node number")) << session->capture();
    press(*session, {"Enter"});
    ASSERT_TRUE(session->waitForGone("Invalid node number")) << session->capture();
    ASSERT_TRUE(session->waitFor("2:5020/999")) << session->capture();
    press(*session, {"Down", "Enter"});
    // A lone node number takes zone and net from the main address: "5" becomes 2:5020/5. This
    // works only if the refused "2:5020" left the main address alone.
    typeAndEnter(*session, "5");
    ASSERT_TRUE(session->waitFor("2:5020/5")) << session->capture();
    press(*session, {"Escape", "Escape"});
    // System info, Directories: an outbound too long from the root, not
    // edited again.
    press(*session, {"s", "Enter", "d", "Enter"});
    ASSERT_TRUE(session->waitFor(" Directories ")) << session->capture();
    press(*session, {"o", "Enter"});
    typeAndEnter(*session, "outbound-directory-of-a-very-long-name");
    ASSERT_TRUE(session->waitFor("Path too long. Edit path ?")) << session->capture();
    // "n" ends the edit itself, so two Escapes reach the main menu here, where answering "y" takes
    // three.
    press(*session, {"n"});
    ASSERT_TRUE(session->waitForGone("Path too long. Edit path ?")) << session->capture();
    press(*session, {"Escape", "Escape"});
    // Uplink manager, uplink 1, "Areas file name": a file of the
    // configuration directory, named without a path. A refusal names the
    // directory, or the file it looked for, and the field's hint stays on
    // the bottom row while it is typed again.
    dir.write("node/AREAS.LST", "FIDO.NEWS\n");
    const std::string hint = "File with list of areas available from this uplink";
    press(*session, {"u", "Enter", "Enter"});
    ASSERT_TRUE(session->waitFor("Node number of the uplink")) << session->capture();
    // The bar starts on the uplink's address; seven steps down reach the file name, which the hint
    // then confirms.
    for (int down = 0; down < 7; ++down) press(*session, {"Down"});
    ASSERT_TRUE(session->waitFor(hint)) << session->capture();
    press(*session, {"Enter"});
    // Each entry pairs the typed text with the lines its message must show. The first is refused
    // for having a path at all, the second because no such file is in the configuration directory.
    const std::pair<std::string, std::vector<std::string>> refusals[] = {
        {"/home/sysop/areas.lst", {"Not a path: the file must be in", node.root}},
        {"NOFILE.LST", {"File not found", node.root + "NOFILE.LST"}},
    };
    for (const auto& [typed, message] : refusals) {
        SCOPED_TRACE(typed);
        // No Enter is needed to open the field again: after a refusal it is still being edited,
        // for the second wrong name and for the right one after the loop.
        typeAndEnter(*session, typed);
        for (const std::string& line : message) ASSERT_TRUE(session->waitFor(line)) << session->capture();
        press(*session, {"Enter"});
        ASSERT_TRUE(session->waitForGone(message[0])) << session->capture();
        ASSERT_TRUE(session->waitFor(hint, 2000)) << session->capture();
    }
    typeAndEnter(*session, "AREAS.LST");
    press(*session, {"Escape"});
    ASSERT_TRUE(session->waitForGone("Node number of the uplink")) << session->capture();
    press(*session, {"Escape"});
    ASSERT_NO_FATAL_FAILURE(leaveAndSave(*session));

    const ConfigRecord saved = savedConfig();
    EXPECT_TRUE(recordBytes(saved.akas[0].address) == recordBytes(NodeAddress{2, 5020, 999, 0}));
    EXPECT_TRUE(recordBytes(saved.akas[1].address) == recordBytes(NodeAddress{2, 5020, 5, 0}));
    EXPECT_EQ(fieldBytes(saved.outboundPath), fieldBytes(record.outboundPath));
    EXPECT_EQ(fieldBytes(saved.uplinks[0].areasFileName), expectedBytes<13>("AREAS.LST"));
}

// The screen row that shows `label`, empty when none does.
std::string rowWith(const std::string& screen, const std::string& label) {
    const std::size_t at = screen.find(label);
    if (at == std::string::npos) return "";
    // On the first row rfind gives npos, and adding 1 wraps it to 0, the start of the screen. On
    // the last row the missing newline makes the length run to the end of the text.
    const std::size_t start = screen.rfind('\n', at) + 1;
    return screen.substr(start, screen.find('\n', at) - start);
}

// The questions about a typed directory stand clear of its field, so that
// the path they ask about stays in view.
TEST_F(FieldEditorTerminal, TheQuestionsAboutATypedDirectoryLeaveItInView) {
    const std::string create = "Path not found. Create ?", editAgain = "Edit path ?";
    struct Answer {
        // A reference, so it has to be bound to a string that outlives the cases, like the two
        // above; a literal would leave it dangling.
        const std::string& question;
        std::vector<std::string> keys;
    };
    // The answers are listed in the order the questions appear. Netmail takes the long way: "n" to
    // creating, "y" to editing, Enter on the unchanged path, and then "y" when creation is offered
    // again.
    struct Case {
        const char* label;
        std::vector<std::string> toField;
        const char* directory;
        std::vector<Answer> answers;
        std::string_view (*stored)(const ConfigRecord&);
    };
    const Case cases[] = {
        {"Message base", {"Enter"}, "msgbase", {{create, {"y"}}},
         [](const ConfigRecord& r) { return fieldText(r.messageBasePath); }},
        {"Netmail", {"n", "Enter"}, "netmail", {{create, {"n"}}, {editAgain, {"y", "Enter"}}, {create, {"y"}}},
         [](const ConfigRecord& r) { return fieldText(r.netmailPath); }},
        {"Incoming mail", {"i", "Enter"}, "inbound", {{create, {"y"}}},
         [](const ConfigRecord& r) { return fieldText(r.inboundPath); }},
        {"Outgoing mail", {"o", "Enter"}, "outbound", {{create, {"y"}}},
         [](const ConfigRecord& r) { return fieldText(r.outboundPath); }},
    };
    auto session = startKelpin();
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    press(*session, {"s", "Enter", "d", "Enter"});
    ASSERT_TRUE(session->waitFor(" Directories ")) << session->capture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The test does not make these directories beforehand, which is what brings up the
        // question about creating them.
        const std::string typed = dir.path() + "new/" + c.directory;
        press(*session, c.toField);
        typeAndEnter(*session, typed);
        for (const Answer& answer : c.answers) {
            ASSERT_TRUE(session->waitFor(answer.question)) << session->capture();
            // Captured while the question is still open, because the answer removes the box whose
            // position is being checked.
            const std::string screen = session->capture();
            EXPECT_NE(rowWith(screen, c.label).find(typed), std::string::npos) << screen;
            press(*session, answer.keys);
            // Netmail asks the same question twice, so each box has to be gone before the next
            // wait, or that wait could match the old one.
            ASSERT_TRUE(session->waitForGone(answer.question)) << session->capture();
        }
    }
    press(*session, {"Escape", "Escape"});
    ASSERT_NO_FATAL_FAILURE(leaveAndSave(*session));
    const ConfigRecord saved = savedConfig();
    for (const Case& c : cases)
        EXPECT_EQ(c.stored(saved), dir.path() + "new/" + c.directory + "/") << c.label;
}

TEST_F(FieldEditorTerminal, ANewConfigurationTakesLongFileNames) {
    const std::string empty = dir.makeDir("new");
    auto session = startKelpin("ZARVO=" + empty + " exec ");
    ASSERT_TRUE(session->waitFor(" Main ")) << session->capture();
    // No field is edited, yet the save question has to appear, as the new configuration is not on
    // disk.
    ASSERT_NO_FATAL_FAILURE(leaveAndSave(*session));
    ConfigRecord saved{};
    const std::string bytes = dir.read("new/ZARVO.CFG");
    // The size has to match before the copy, or memcpy could read past the end of a shorter file.
    ASSERT_EQ(bytes.size(), sizeof saved);
    std::memcpy(&saved, bytes.data(), sizeof saved);
    EXPECT_EQ(saved.generalOptions & GEN_LONG_FILE_NAMES, GEN_LONG_FILE_NAMES);
}

TEST_F(FieldEditorTerminal, NoToALongJamNameKeepsTheBaseTheAreaHad) {
    // With long names off, a JAM name over 8 characters raises the question: "ALPHA" has 5,
    // "ALPHAECHO" 9. The cast brings the complement, computed as an int, back to 16 bits.
    record.generalOptions &= static_cast<std::uint16_t>(~GEN_LONG_FILE_NAMES);
    saveConfig();
    const std::string jam = dir.makeDir("jam");
    AreaRecord alpha = makeAreaRecord("ALPHA");
    setFieldText(alpha.jamBase, jam + "ALPHA");
    ASSERT_TRUE(writeAreaFile({alpha}));
    // Read back from the file before the form opens, so that both sides of the final comparison
    // come through the same reader.
    const std::vector<AreaRecord> before = readAreaFile();

    auto session = startDemo("areaform");
    ASSERT_TRUE(session->waitFor(" Echo mail areas ")) << session->capture();
    press(*session, {"j", "Enter"});
    typeAndEnter(*session, jam + "ALPHAECHO");
    ASSERT_TRUE(session->waitFor("File name longer than 8 characters. Edit filename ?")) << session->capture();
    press(*session, {"n"});
    ASSERT_TRUE(session->waitForGone("File name longer than 8 characters.")) << session->capture();
    // The space after the name matters: "ALPHA" is also the start of the refused "ALPHAECHO",
    // which would match without it.
    EXPECT_NE(session->capture().find("JAM MB name  " + jam + "ALPHA "), std::string::npos) << session->capture();
    press(*session, {"F10"});
    ASSERT_TRUE(session->waitForEnd()) << session->capture();
    const std::vector<AreaRecord> after = readAreaFile();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(recordBytes(after[0]) == recordBytes(before[0]));
}

}  // namespace
