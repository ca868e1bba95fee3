// A small program on the configuration program's toolkit, for driving it in
// a real terminal: a title window, a window of foreign text (an area tag and
// a comment with escape sequences and control bytes), and a form with a
// field of every kind over a record that is written to a file on leaving.
//
//   ui_demo <record file> [<pid file>]
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "platform/file.h"
#include "shared/address.h"
#include "shared/config.h"
#include "shared/text_field.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/menu.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"
#include "setup_ui/demo_record.h"

namespace {

// The form's items point straight into this record, so edits land here and main has only to write
// it out.
DemoRecord record;

// Shows the code of each key until Esc.
int showKeys() {
    // With no room for another window there is nothing to draw on, and the form simply continues.
    if (openWindow(" Keys ", 20, 14, 60, 18) != 0) return 0;
    putString("Press keys, Esc ends", 22, 15, colourSet.label, colourSet.windowBackground, 7);
    for (Key key = 0; (key = readKey()) != KEY_ESC;) {
        char text[32];
        std::snprintf(text, sizeof text, "Key 0x%04X", static_cast<unsigned>(key));
        // Padding to 20 columns wipes what a longer text before it would leave behind.
        putTextPadded(text, ' ', 20, 22, 16, colourSet.value, colourSet.windowBackground, 7);
    }
    closeWindow();
    return 0;
}

// Stores the answer as a character, 'Y' after a typed y. It returns 1 having changed the record,
// where showKeys changes nothing and returns 0.
int askQuestion() {
    record.answer = static_cast<std::uint8_t>(askYesNo("Keep this answer ?", 'N'));
    return 1;
}

// Both windows stay open under the form, which is how the inactive frame colour comes to be seen.
void drawBackground() {
    openWindow("", 0, 0, 79, 3);
    putString("Zarvo/2 1.60 \xF9 Setup Utility", 3, 1, 14, 4, 15);
    openWindow(" Foreign text ", 2, 5, 44, 11);
    putString("Tag: AREA\x1b[2J\x1b]0;owned\x07X", 4, 6, colourSet.label, colourSet.windowBackground, 7);
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // \x9b would swallow the 31 as well.
    putString("Comment: \x01\x08\x0d\x0a\x9b" "31mred", 4, 7, colourSet.label, colourSet.windowBackground, 7);
}

// Names and values go in pairs by position, so picking the second name stores 1 in the record.
ChoiceList choices{&record.choice, {"Binkley", "FrontDoor", "D'Bridge"}, {0, 1, 2}};
CallData groups = groupSetCall(&record.groups);

// The items keep addresses of the record, the choice list and the group data, which therefore have
// static storage and outlive the form. The number after a field's address depends on its kind: a
// length for text, a bit mask for the toggle.
std::unique_ptr<Menu> demoForm() {
    auto form = createMenu(" Demo form ");
    addMenuItem(*form, FIELD_TEXT, "Text", 0, record.text, 20, 0, "Any text");
    addMenuItem(*form, FIELD_WORD | FIELD_UPPER, "Word", 0, record.word, 8, 0, "One word, upper case");
    addMenuItem(*form, FIELD_LETTERS, "Letters", 0, record.letters, 5, 0, "Letters only");
    addMenuItem(*form, FIELD_PATH, "Path", 0, record.path, 40, 0, "A directory");
    addMenuItem(*form, FIELD_NUMBER, "Number", 0, &record.number, 5, 9999, "Up to 9999");
    // A limit of 0 doesn't hold the value to zero; numbers up to the full 32 bits are accepted.
    addMenuItem(*form, FIELD_LONG, "Long number", 0, &record.longValue, 10, 0, "Up to 4294967295");
    addMenuItem(*form, FIELD_TOGGLE, "Active", 0, &record.toggles, 0x0004, 0, "Yes or no");
    addMenuItem(*form, FIELD_CHOICE, "Mailer", 0, &choices, 0, 3, "Choose with Enter");
    addMenuItem(*form, FIELD_FLAGS, "Flags", 0, record.flags, 0, 1, "Digits 1 to 8");
    addMenuItem(*form, FIELD_NODE, "Address", 0, &record.address, 1, 0, "zone:net/node.point-fakenet");
    addMenuItem(*form, FIELD_CALL_DATA, "Groups", 0, &groups, 26, 0, "Letters, + all, - none");
    addMenuItem(*form, FIELD_EMAIL, "E-mail", 0, record.email, 30, 0, "name@host");
    // The function travels as an untyped pointer, so the compiler can't check its signature. Both
    // functions used here take no arguments and return int.
    addMenuItem(*form, FIELD_CALL, "Question", 0, reinterpret_cast<void*>(askQuestion), 0, 0, "A yes/no box");
    addMenuItem(*form, FIELD_CALL, "Key codes", 0, reinterpret_cast<void*>(showKeys), 0, 0, "Show key codes");
    return form;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_demo <record file> [<pid file>]\n");
        return 2;
    }
    // Written before the screen is set up, so whoever sees the form can rely on the pid being
    // there.
    if (argc > 2) {
        const std::string pid = std::to_string(::getpid());
        platform::writeFileAtomically(argv[2], pid.data(), pid.size());
    }
    // The address field completes short input from this address: 5 becomes 2:280/5.
    config.akas[0].address = NodeAddress{2, 280, 1, 0};
    setFieldText(config.groupNames[0], "Fidonet");
    setFieldText(config.groupNames[1], "Local");
    // An empty text means success. Otherwise the reason goes to stderr and the exit code is 1,
    // against 2 for wrong arguments.
    const std::string refusal = initScreen(0);
    if (!refusal.empty()) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        return 1;
    }
    console().setTitle("Kelpin/2 1.60");
    drawBackground();
    auto form = demoForm();
    runMenu(*form, 20, 8, nullptr, false);
    restoreScreen(5);
    // The exit code also tells whether the record was saved.
    return platform::writeFileAtomically(argv[1], &record, sizeof record) ? 0 : 1;
}
