// Menus and forms on the scripted console: layout, moving, choosing every
// kind of item, and the global change.
#include <cstring>
#include <string>
#include <vector>

#include "shared/area_record.h"
#include "setup/ui/menu.h"
#include "setup_ui/scripted_screen.h"

namespace {

// Menus are built from items that point straight into local records, the script is queued, and
// runMenu then works through the keys and changes those records in place. The tests compare the
// records, the stored selection and the result, which is nonzero after a change. Because items
// keep plain pointers, the records, choice lists and submenus have to live as long as the menu
// that uses them. The global change tests also mark items and let applyGlobalChange copy the
// marked fields from a template record of the same layout.
class Menus : public ScriptedScreen {};

TEST_F(Menus, ItemsLayTheWindowOut) {
    struct Row {
        std::uint16_t type;
        int width, param;
        int valueWidth;  // as laid out
    } table[] = {
        {FIELD_LONG, 3, 0, 10}, {FIELD_TOGGLE, 1, 0, 3}, {FIELD_FLAGS, 0, 0, 9}, {FIELD_NODE, 1, 0, 29},
        {FIELD_NODE, 0, 0, 23}, {FIELD_DATE, 0, 0, 11}, {FIELD_TEXT, 20, 0, 20}, {FIELD_NUMBER, 5, 9, 5},
        {FIELD_CALL, 7, 0, 0}, {FIELD_SUBMENU, 7, 0, 0},
    };
    // One zeroed buffer serves all the types, as adding an item needs an address for its value but
    // this test never runs the menu.
    std::uint8_t data[16] = {};
    for (const Row& row : table) {
        SCOPED_TRACE(row.type);
        // A new menu for each row keeps the widths of one item from hiding those of the next.
        auto menu = createMenu("");
        ASSERT_EQ(addMenuItem(*menu, row.type, "Label", 0, data, row.width, row.param, nullptr), 0);
        // The label column is the label and 4 more columns, here 5 + 4.
        EXPECT_EQ(menu->labelWidth, 9);
        // A value takes 2 columns beyond its own width, so a long number takes 10 + 2 whatever
        // width was given. Calls and submenus show no value and get no extra columns either.
        EXPECT_EQ(menu->valueWidth, row.valueWidth ? row.valueWidth + 2 : 0);
        EXPECT_EQ(menu->width, 9 + menu->valueWidth);
        // One line for the item and two for the frame.
        EXPECT_EQ(menu->height, 3);
    }
    // An item on the line of the one before it widens the window only.
    auto menu = createMenu("");
    addMenuItem(*menu, FIELD_TEXT, "Name", 0, data, 10, 0, nullptr);
    addMenuItem(*menu, FIELD_TOGGLE, "Active", 30, data, 1, 0, nullptr);
    EXPECT_EQ(menu->height, 3);
    // The second item decides the width: label 6, value 3, offset 30, and the 4 + 2 extra columns
    // of label and value, 45 in all. The first item needs just 4 + 10 + 6 = 20.
    EXPECT_EQ(menu->width, 6 + 3 + 30 + 6);
    // The hot letter is the label's first upper-case letter.
    addMenuItem(*menu, FIELD_TOGGLE, "8bit -> 7bit", 0, data, 1, 0, nullptr);
    addMenuItem(*menu, FIELD_TOGGLE, "use Zones", 0, data, 1, 0, nullptr);
    // Zero stands for an item that no letter can reach.
    EXPECT_EQ(menu->items[2].hot, 0);
    EXPECT_EQ(menu->items[3].hot, 'Z');
    // The loop starts from the four items already there and fills the menu to its limit. The next
    // item must be refused with -1 and leave the count alone.
    for (int i = menu->count; i < MENU_MAX_ITEMS; ++i) ASSERT_EQ(addMenuItem(*menu, FIELD_CALL, "x", 0, nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(addMenuItem(*menu, FIELD_CALL, "One more", 0, nullptr, 0, 0, nullptr), -1);
    EXPECT_EQ(menu->count, MENU_MAX_ITEMS);
}

TEST_F(Menus, AMenuThatDoesNotFitIsNotShown) {
    char text[61] = "";
    auto menu = createMenu(" Wide ");
    // The window needs 4 + 4 + 60 + 2 = 70 columns, which do not fit from column 20. No key is
    // queued, so runMenu has to return before it reads one.
    addMenuItem(*menu, FIELD_TEXT, "Text", 0, text, 60, 0, nullptr);
    EXPECT_EQ(runMenu(*menu, 20, 2, nullptr, false), 1);
    EXPECT_EQ(openWindowCount(), 0);
}

struct Toggles {
    std::uint16_t bits = 0;
};

int calls = 0;
// The count is also the result, so from the first call on it is nonzero, which a menu takes as a
// change.
int countCall() { return ++calls; }

TEST_F(Menus, KeysMoveTheBarAndLeaveWithTheSelection) {
    Toggles data;
    auto menu = createMenu(" Moves ");
    // For a toggle the width argument is the bit mask, so the five items share one word and switch
    // the bits 1, 2, 4, 8 and 16.
    addMenuItem(*menu, FIELD_TOGGLE, "Alpha", 0, &data.bits, 1, 0, "Help for alpha");
    addMenuItem(*menu, FIELD_TOGGLE | FIELD_DISPLAY_ONLY, "Dark", 0, &data.bits, 2, 0, nullptr);
    addMenuItem(*menu, FIELD_TOGGLE, "Bravo", 0, &data.bits, 4, 0, nullptr);
    addMenuItem(*menu, FIELD_TOGGLE, "Charlie", 0, &data.bits, 8, 0, nullptr);
    addMenuItem(*menu, FIELD_TOGGLE, "8bit", 0, &data.bits, 16, 0, nullptr);
    std::uint8_t selection = 0;
    // Queued before the first key, this checks that the help of the first item is shown as soon as
    // the menu opens.
    expectShown("Help for alpha");
    console.add(KEY_DOWN);   // over the display-only item to Bravo
    console.add(KEY_ENTER);  // Bravo on
    console.add('c');        // hot letter, either case
    console.add('q');        // no such letter: the bar stays
    console.add(KEY_ENTER);  // Charlie on
    console.add(KEY_END);
    console.add(KEY_RIGHT);  // wraps to Alpha
    console.add(KEY_F10);
    // The result is 1 because Bravo and Charlie were switched on. F10 stores the place of the bar,
    // which Right had moved from the last item round to Alpha.
    EXPECT_EQ(runMenu(*menu, 10, 5, &selection, false), 1);
    EXPECT_EQ(data.bits, 4 | 8);
    EXPECT_EQ(selection, 0);
    EXPECT_EQ(openWindowCount(), 0);
    // Esc keeps the selection as it was; F7 stores it.
    console.add(KEY_UP);
    console.add(KEY_ESC);
    // The selection counts display-only items too, so 2 is Bravo. Up passes over Dark to Alpha at
    // 0; Esc throws that place away and the next run with F7 stores it.
    selection = 2;
    EXPECT_EQ(runMenu(*menu, 10, 5, &selection, false), 0);
    EXPECT_EQ(selection, 2);
    console.add(KEY_UP);
    console.add(KEY_F7);
    EXPECT_EQ(runMenu(*menu, 10, 5, &selection, false), 0);
    EXPECT_EQ(selection, 0);
}

TEST_F(Menus, UpAndDownFollowTheColumnsOfAForm) {
    std::uint16_t bits = 0;
    // An offset of 20 puts an item on the line of the one before, which gives the rows Aa Bb, Cc
    // Dd and Ee alone.
    auto menu = createMenu(" Grid ");
    addMenuItem(*menu, FIELD_TOGGLE, "Aa", 0, &bits, 1, 0, nullptr);
    addMenuItem(*menu, FIELD_TOGGLE, "Bb", 20, &bits, 2, 0, nullptr);
    addMenuItem(*menu, FIELD_TOGGLE, "Cc", 0, &bits, 4, 0, nullptr);
    addMenuItem(*menu, FIELD_TOGGLE, "Dd", 20, &bits, 8, 0, nullptr);
    addMenuItem(*menu, FIELD_TOGGLE, "Ee", 0, &bits, 16, 0, nullptr);
    console.add('b');
    console.add(KEY_DOWN);   // Dd, under Bb
    console.add(KEY_ENTER);
    console.add(KEY_DOWN);   // Ee: the row has nothing further right
    console.add(KEY_ENTER);
    console.add(KEY_UP);     // back to the row above, the nearest not right of Ee: Cc
    console.add(KEY_ENTER);
    console.add(KEY_ESC);
    runMenu(*menu, 5, 5, nullptr, false);
    // The three Enter keys switch 8, 16 and 4 in turn. Aa and Bb stay off, so a wrong step of the
    // bar would show in the sum.
    EXPECT_EQ(bits, 8 | 16 | 4);
}

TEST_F(Menus, NumbersAreKeptInTheirRange) {
    struct Record {
        std::uint16_t small = 0, min1 = 0, big = 0;
    } record;
    auto menu = createMenu("");
    // For a number the width is the count of digits that can be typed and the parameter the
    // highest value, so 12345 can be entered but is stored as 9999.
    addMenuItem(*menu, FIELD_NUMBER, "Small", 0, &record.small, 5, 9999, nullptr);
    // This item is passed over and never opened; its value of 0 still has to be 1 after the menu
    // has run.
    addMenuItem(*menu, FIELD_NUMBER_MIN1, "Min one", 0, &record.min1, 3, 100, nullptr);
    addMenuItem(*menu, FIELD_NUMBER, "Big", 0, &record.big, 5, 65535, nullptr);
    for (Key key : {KEY_ENTER, Key{'1'}, Key{'2'}, Key{'3'}, Key{'4'}, Key{'5'}, KEY_ENTER}) console.add(key);
    expectShown("9999 ");
    console.add(KEY_DOWN);
    console.add(KEY_DOWN);
    // 70000 does not fit in 16 bits and would wrap to 4464 if it were stored before the comparison
    // with the limit. It has to end as 65535.
    for (Key key : {KEY_ENTER, Key{'7'}, Key{'0'}, Key{'0'}, Key{'0'}, Key{'0'}, KEY_ENTER}) console.add(key);
    console.add(KEY_ESC);
    runMenu(*menu, 5, 5, nullptr, false);
    EXPECT_EQ(record.small, 9999);
    EXPECT_EQ(record.min1, 1);
    EXPECT_EQ(record.big, 65535);
}

TEST_F(Menus, AChoiceOfMoreThanSixteenOpensInTwoColumns) {
    std::uint8_t target = 0;
    // The item is given this list instead of the value, and the list holds the address of the byte
    // to set. The texts are kept as pointers, so their storage must outlast the menu.
    ChoiceList list{&target, {}, {}};
    static char texts[32][8];
    for (int i = 0; i < 32; ++i) {
        std::snprintf(texts[i], sizeof texts[i], "C%02d", i + 1);
        list.texts[i] = texts[i];
        // The stored values run from 100 to 131, so the starting value 0 matches none of them and
        // a value can't be mistaken for an index.
        list.values[i] = static_cast<std::uint8_t>(100 + i);
    }
    auto menu = createMenu("");
    addMenuItem(*menu, FIELD_CHOICE, "Choice", 0, &list, 0, 32, nullptr);
    EXPECT_EQ(target, 0);  // drawing sets an unknown value to the first
    console.add(KEY_BACKSPACE);
    console.addCheck([&] {
        // The 20th choice: second column, fourth row.
        for (int y = 0; y < 25; ++y) {
            const std::string row = console.row(y);
            if (row.find("C04") == std::string::npos) continue;
            EXPECT_NE(row.find("C20"), std::string::npos) << row;
            EXPECT_GT(row.find("C20"), row.find("C04"));
            return;
        }
        ADD_FAILURE() << shownScreen();
    });
    // From C01: down three rows and right to the second column.
    for (Key key : {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_RIGHT, KEY_ENTER}) console.add(key);
    console.add(KEY_ESC);
    EXPECT_EQ(runMenu(*menu, 5, 2, nullptr, false), 1);
    // Three steps down from C01 reach C04 and the step right adds 16, which is C20, index 19,
    // value 100 + 19.
    EXPECT_EQ(target, 119);
}

TEST_F(Menus, FlagsCycleThroughTheirNotFlagsOrToggle) {
    std::uint8_t flags[5] = {};
    std::uint8_t plain = 0;
    auto menu = createMenu("");
    // With the parameter 1 a flag has a second bit four bytes further on for its not-flag. With 0
    // it is a plain toggle, and the single byte of the next item has no room for more.
    addMenuItem(*menu, FIELD_FLAGS, "Read", 0, flags, 0, 1, nullptr);
    addMenuItem(*menu, FIELD_FLAGS, "Template", 0, &plain, 0, 0, nullptr);
    // Flag 1 goes on once, flag 2 goes on and then to its not-flag, and flag 3 goes through both
    // and off again. There is no flag 9, so that key changes nothing. The screen shows x for on
    // and o for the not-flag.
    console.add("1223339");
    expectShown("xo------");
    console.add(KEY_DOWN);
    // Flag 1 goes on and off, and flag 3 stays on as 0x04.
    console.add("113");
    console.add(KEY_ENTER);  // Enter does nothing on flags
    console.add(KEY_ESC);
    runMenu(*menu, 5, 5, nullptr, false);
    EXPECT_EQ(flags[0], 0x01);
    EXPECT_EQ(flags[4], 0x02);
    EXPECT_EQ(plain, 0x04);
    flagsCycleThroughNotFlags = false;
    // Flag 2 still stands on its not-flag from the first run. With the cycle it would now go off;
    // as a toggle it goes on, which makes 0x03.
    console.add("2");
    console.add(KEY_ESC);
    runMenu(*menu, 5, 5, nullptr, false);
    EXPECT_EQ(flags[0], 0x03);
    // The setting is global, so it is put back for the tests that follow.
    flagsCycleThroughNotFlags = true;
}

TEST_F(Menus, AnAddressWithoutRoomForAFakeNetIgnoresOne) {
    // Width 1 tells the item that the fake net lies directly behind the address. The plain address
    // is followed by a word that does not belong to it, and its value shows whether the editor
    // writes too far.
    struct Record {
        NodeAddress withFakenet;
        std::uint16_t fakenet = 9;
        NodeAddress plain;
        std::uint16_t next = 0x1234;
    } record;
    auto menu = createMenu("");
    addMenuItem(*menu, FIELD_NODE, "Address", 0, &record.withFakenet, 1, 0, nullptr);
    addMenuItem(*menu, FIELD_NODE, "Via", 0, &record.plain, 0, 0, nullptr);
    console.add(KEY_ENTER);
    console.add("3:4/5.6-77");
    console.add(KEY_ENTER);
    console.add(KEY_DOWN);
    console.add(KEY_ENTER);
    // The 7 takes zone and net from the main AKA and becomes 2:280/7. The 88 has nowhere to go and
    // must not land in the word behind the address.
    console.add("7-88");
    console.add(KEY_ENTER);
    console.add(KEY_ESC);
    runMenu(*menu, 5, 5, nullptr, false);
    EXPECT_EQ(record.withFakenet, (NodeAddress{3, 4, 5, 6}));
    EXPECT_EQ(record.fakenet, 77);
    EXPECT_EQ(record.plain, (NodeAddress{2, 280, 7, 0}));
    EXPECT_EQ(record.next, 0x1234);
}

TEST_F(Menus, CallsAndSubmenusReportTheirChanges) {
    std::uint16_t bits = 0;
    auto sub = createMenu(" Sub ");
    addMenuItem(*sub, FIELD_TOGGLE, "Inner", 0, &bits, 1, 0, nullptr);
    auto menu = createMenu(" Main ");
    addMenuItem(*menu, FIELD_CALL, "Count", 0, reinterpret_cast<void*>(countCall), 0, 0, nullptr);
    addMenuItem(*menu, FIELD_SUBMENU, "Sub menu", 0, sub.get(), 3, 2, nullptr);
    // The counter is shared by the tests of this file, so it starts from zero here.
    calls = 0;
    console.add(KEY_ENTER);
    console.add(KEY_DOWN);
    console.add(KEY_ENTER);
    expectShown(" Sub ");
    console.add(KEY_ENTER);
    console.add(KEY_ESC);
    console.add(KEY_ESC);
    // The call returned 1 and the submenu switched a bit, so there are two changes to report; the
    // test asks for nonzero and not for a certain number.
    EXPECT_NE(runMenu(*menu, 5, 5, nullptr, false), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(bits, 1);
}

TEST_F(Menus, AMenuOfDisplayOnlyItemsWaitsForEsc) {
    std::uint16_t bits = 0;
    auto menu = createMenu("");
    addMenuItem(*menu, FIELD_TOGGLE | FIELD_DISPLAY_ONLY, "Shown", 0, &bits, 1, 0, nullptr);
    // No item can take the bar, so Enter must switch nothing and the menu must stay open until
    // Esc.
    console.add(KEY_ENTER);
    console.add(KEY_ESC);
    EXPECT_EQ(runMenu(*menu, 5, 5, nullptr, false), 0);
    EXPECT_EQ(bits, 0);
}

TEST_F(Menus, FiveAltKeysInARowShowTheBuildMessage) {
    std::uint16_t bits = 0;
    auto menu = createMenu("");
    addMenuItem(*menu, FIELD_TOGGLE, "Item", 0, &bits, 1, 0, nullptr);
    // The Alt keys spell a word and have to come one after the other. The message then waits for
    // its own Enter before Esc can leave the menu.
    for (Key key : {KEY_ALT_A, KEY_ALT_B, KEY_ALT_O, KEY_ALT_U, KEY_ALT_T}) console.add(key);
    expectShown("This program was compiled on Feb 14 2001");
    console.add(KEY_ENTER);
    console.add(KEY_ESC);
    runMenu(*menu, 5, 5, nullptr, false);
}

#pragma pack(push, 1)
// Packing puts the members at odd offsets, such as number at 11, as in a record without gaps. The
// text fields have one byte more than the width of their items, for the terminating zero.
struct Sample {
    char name[11];
    std::uint16_t number;
    std::uint32_t big;
    std::uint16_t bits;
    std::uint8_t choice;
    std::uint8_t flags[5];
    NodeAddress address;
    std::uint16_t fakenet;
    char rule[21];
};
#pragma pack(pop)

TEST_F(Menus, AGlobalChangeCopiesTheMarkedValues) {
    Sample target{}, templateRecord{};
    std::strcpy(target.name, "old");
    std::strcpy(templateRecord.name, "new name");
    templateRecord.number = 7;
    templateRecord.big = 123456;
    templateRecord.bits = 0x0004;
    templateRecord.choice = 2;
    templateRecord.flags[0] = 0x0F;
    templateRecord.flags[4] = 0xF0;
    templateRecord.address = NodeAddress{2, 5020, 1, 0};
    std::strcpy(templateRecord.rule, "2:* VIA HOST");
    // The item points to the list and not into the record, so the place of the field has to be
    // found through the address inside the list.
    ChoiceList choices{&target.choice, {"A", "B", "C"}, {0, 1, 2}};
    // The distance of an item's value from this base is where the same field is found in the
    // template, so both records must have one layout.
    auto* base = reinterpret_cast<std::uint8_t*>(&target);
    auto menu = createMenu("");
    addMenuItem(*menu, FIELD_TEXT, "Name", 0, base + offsetof(Sample, name), 10, 0, nullptr);
    addMenuItem(*menu, FIELD_NUMBER, "Number", 0, base + offsetof(Sample, number), 5, 100, nullptr);
    addMenuItem(*menu, FIELD_LONG, "Big", 0, base + offsetof(Sample, big), 10, 0, nullptr);
    addMenuItem(*menu, FIELD_TOGGLE, "Bit", 0, base + offsetof(Sample, bits), 4, 0, nullptr);
    addMenuItem(*menu, FIELD_CHOICE, "Choice", 0, &choices, 0, 3, nullptr);
    addMenuItem(*menu, FIELD_FLAGS, "Flags", 0, base + offsetof(Sample, flags), 0, 1, nullptr);
    addMenuItem(*menu, FIELD_NODE, "Address", 0, base + offsetof(Sample, address), 0, 0, nullptr);
    addMenuItem(*menu, FIELD_PACK_RULE, "Rule", 0, base + offsetof(Sample, rule), 20, 0, nullptr);

    // Nothing is marked yet, so nothing is copied and no change is reported.
    EXPECT_EQ(applyGlobalChange(*menu, base, reinterpret_cast<std::uint8_t*>(&templateRecord)), 0);
    for (int i = 0; i < 7; ++i) menu->items[i].marked = 1;
    EXPECT_EQ(applyGlobalChange(*menu, base, reinterpret_cast<std::uint8_t*>(&templateRecord)), 1);
    EXPECT_STREQ(target.name, "new name");
    // The plus makes a plain value of the member. The check takes its arguments by reference,
    // which cannot be bound to an unaligned member of a packed record.
    EXPECT_EQ(+target.number, 7);
    EXPECT_EQ(+target.big, 123456u);
    EXPECT_EQ(+target.bits, 0x0004);
    EXPECT_EQ(target.choice, 2);
    EXPECT_EQ(target.flags[0], 0x0F);
    EXPECT_EQ(target.flags[4], 0xF0);
    EXPECT_EQ(target.address, (NodeAddress{2, 5020, 1, 0}));
    // The items are still marked, but the values are equal by now, so the result tells of real
    // changes and not of copying.
    EXPECT_EQ(applyGlobalChange(*menu, base, reinterpret_cast<std::uint8_t*>(&templateRecord)), 0);
    // A routing line is not a field of a global change.
    menu->items[7].marked = 1;
    expectShown("Undefined code");
    console.add(KEY_ENTER);
    EXPECT_EQ(applyGlobalChange(*menu, base, reinterpret_cast<std::uint8_t*>(&templateRecord)), 0);
    EXPECT_STREQ(target.rule, "");
}

TEST_F(Menus, InGlobalModeInsMarksAndChoosingMarks) {
    std::uint16_t bits = 0;
    auto menu = createMenu(" Global ");
    addMenuItem(*menu, FIELD_TOGGLE, "First", 0, &bits, 1, 0, nullptr);
    addMenuItem(*menu, FIELD_TOGGLE, "Second", 0, &bits, 2, 0, nullptr);
    addMenuItem(*menu, FIELD_CALL, "Call", 0, reinterpret_cast<void*>(countCall), 0, 0, nullptr);
    // First is marked by Ins and Second by choosing it with Enter. Ins on the call must have no
    // effect.
    console.add(KEY_INS);
    console.add(KEY_DOWN);
    console.add(KEY_ENTER);
    console.add(KEY_DOWN);
    console.add(KEY_INS);  // a call is never marked
    expectShown("Change global");
    // The window starts at 5,5, so 6,6 is the first place inside its frame, where the mark of
    // First is shown.
    console.addCheck([&] { EXPECT_EQ(console.charAt(6, 6), '*'); });
    console.add(KEY_UP);
    console.add(KEY_UP);
    // Two steps up lead back to First, and Del takes its mark away, so Second alone is left
    // marked.
    console.add(KEY_DEL);
    console.add(KEY_ESC);
    EXPECT_NE(runMenu(*menu, 5, 5, nullptr, true), 0);
    EXPECT_EQ(menu->items[0].marked, 0);
    EXPECT_EQ(menu->items[1].marked, 1);
    EXPECT_EQ(menu->items[2].marked, 0);
}

TEST_F(Menus, AnExportListIsShownInShortFormOnTheLineOfTheItemBeforeIt) {
    std::vector<NodeAddress> manyZones;
    std::string firstNine;
    for (std::uint16_t zone = 1; zone <= 12; ++zone) {
        manyZones.push_back({zone, 1, 1, 0});
        // Nine addresses of 5 characters with 8 blanks between them take 53 columns, and " >"
        // makes 55. The tenth, " 10:1/1", would need 7 more and pass the 58.
        if (zone <= 9) firstNine += (zone > 1 ? " " : "") + std::to_string(zone) + ":1/1";
    }
    // An address shows just what differs from the one before: after 2:280/5 the next node is 7,
    // then 281/1, and its point is .3. In the second case the repeated 2:280/6 prints nothing,
    // which the extra blank at the end checks.
    const struct {
        std::vector<NodeAddress> links;
        std::string shown;
    } cases[] = {
        {{{2, 280, 5, 0}, {2, 280, 7, 0}, {2, 281, 1, 0}, {2, 281, 1, 3}, {1, 100, 2, 0}}, "2:280/5 7 281/1 .3 1:100/2"},
        {{{2, 280, 5, 1}, {2, 280, 5, 2}, {2, 280, 6, 0}, {2, 280, 6, 0}}, "2:280/5.1 .2 6 "},
        // Cut where " >" still fits in the 58 columns.
        {manyZones, firstNine + " >"},
    };
    config.maxExports = 64;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.shown);
        AreaRecord area{};
        for (std::size_t i = 0; i < test.links.size(); ++i) area.exports[i].address = test.links[i];
        auto menu = createMenu("");
        addMenuItem(*menu, FIELD_CALL, "Export", 0, reinterpret_cast<void*>(countCall), 0, 0, nullptr);
        // Without a label the list goes on the line of the call before it, so the height stays at
        // 3 instead of 4.
        addMenuItem(*menu, FIELD_EXPORT_LIST | FIELD_DISPLAY_ONLY, nullptr, 0, &area, 58, 0, "");
        EXPECT_EQ(menu->height, 3);
        console.addCheck([&] { EXPECT_NE(console.row(6).find("│ Export  " + test.shown + " "), std::string::npos) << console.row(6); });
        console.add(KEY_ESC);
        runMenu(*menu, 5, 5, nullptr, false);
    }
}

// Stands in as the function of the call items; the script never chooses one, so it only fills the
// place.
int pickNothing(void*) { return 0; }

TEST_F(Menus, AnAkaSetIsShownByItsAkasAndCopiedByAGlobalChange) {
    Sample target{}, templateRecord{};
    // Bits 0, 1, 9, 10 and 31 are shown as M, 1, 9, A and V: the main AKA as M, the next nine as
    // digits and the rest as letters from A for 10, which makes V 31.
    templateRecord.big = 1u | 1u << 1 | 1u << 9 | 1u << 10 | 1u << 31;
    templateRecord.number = 7;
    auto* base = reinterpret_cast<std::uint8_t*>(&target);
    CallData akas{pickNothing, base + offsetof(Sample, big), CallShows::AkaSet};
    CallData board{pickNothing, base + offsetof(Sample, number), CallShows::Number};
    auto menu = createMenu("");
    addMenuItem(*menu, FIELD_CALL_DATA, "Other AKAs", 0, &akas, 12, 0, nullptr);
    addMenuItem(*menu, FIELD_CALL_DATA, "Board", 0, &board, 4, 0, nullptr);
    menu->items[0].marked = menu->items[1].marked = 1;
    EXPECT_EQ(applyGlobalChange(*menu, base, reinterpret_cast<std::uint8_t*>(&templateRecord)), 1);
    EXPECT_EQ(+target.big, +templateRecord.big);
    // Both items were marked, but a call that shows a number is not copied, so the 7 of the
    // template stays behind. The AKA set is copied whole.
    EXPECT_EQ(+target.number, 0);
    console.addCheck([&] { EXPECT_NE(console.row(6).find("Other AKAs  M19AV "), std::string::npos) << console.row(6); });
    console.add(KEY_ESC);
    runMenu(*menu, 5, 5, nullptr, false);
}

}  // namespace
