/*
 * Builds the tree of menus that runMainLoop walks, from the main menu down to the single setting.
 * The functions ending in Menu each make a menu, add its items in screen order through small
 * helpers and return a pointer, which the parent hangs under an item of its own. Setting items
 * hold an address inside config, given as a byte offset, so an edit changes the record in memory
 * and reaches the disk only when the configuration is saved; other items run a function. The
 * vector owns the menus, while label buffers and choice lists are static data beside it.
 */
#include "setup/menus.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "shared/config.h"
#include "setup/board_grid.h"
#include "setup/config_files.h"
#include "setup/editor_calls.h"
#include "setup/ui/field_types.h"
#include "setup/uplink_form.h"

namespace {

// Holds each menu by pointer, so that its address stays the same while the vector grows; parents
// and callers have plain pointers to the menus. Clearing the vector makes all of those invalid.
std::vector<std::unique_ptr<Menu>> menus;

// The box characters of the tree prefixes, in code page 437.
#define LAST_BRANCH "\xC8\xCD "
// Macros rather than constants because labels are made by joining neighbouring literals, as in
// LAST_BRANCH "Custom". The stroke of 0xCC runs on downwards, for a line with a further branch
// below it; 0xC8 ends the tree.
#define MID_BRANCH "\xCC\xCD "

// The compiler checks neither the offset nor the type behind it: a wrong offset silently edits
// another setting. Since this gives addresses and not values, the tree stays usable when the
// record is read into config again.
void* at(std::size_t offset) { return reinterpret_cast<std::uint8_t*>(&config) + offset; }
// An item has a single untyped data pointer, so a function has to go through it too. Its signature
// is lost on the way, and the field type passed with it must fit the function.
template <typename Function>
void* call(Function* function) { return reinterpret_cast<void*>(function); }

// The numbers are the bytes stored for the labels at the same positions. 7 is skipped, so UC2, the
// eighth label, is stored as 8. A new archiver needs an entry in both lists and a higher count in
// the call of choice().
ChoiceList compressionList{static_cast<std::uint8_t*>(at(0x0176)),
                           {"ARC", "ZIP", "LZH", "PAK", "ZOO", "ARJ", "SQZ", "UC2", "RAR", "JAR"},
                           {0, 1, 2, 3, 4, 5, 6, 8, 9, 10}};
ChoiceList mailerList{static_cast<std::uint8_t*>(at(0x00F8)),
                      {"FrontDoor", "InterMail", "D'Bridge", "Binkley/binkd/Portal", "MainDoor", "Xenia"},
                      {0, 1, 2, 3, 4, 5}};
ChoiceList logStyleList{static_cast<std::uint8_t*>(at(0x010A)), {"FrontDoor", "QuickBBS", "D'Bridge", "Binkley"},
                        {0, 1, 2, 3}};
ChoiceList colourSetList{static_cast<std::uint8_t*>(at(0x0150)), {"Summer", "Winter", "Marine"}, {0, 1, 2}};
// Listed in the order the user sees, not by stored value: RemoteAccess 2.00/2.02 comes second and
// is stored as 4, SuperBBS comes fourth and is stored as 1. Records on disk hold these numbers, so
// a label may be moved only together with its number.
ChoiceList bbsProgramList{static_cast<std::uint8_t*>(at(0x00FA)),
                          {"RemoteAccess < 2.00", "RemoteAccess 2.00/2.02", "RemoteAccess >= 2.50", "SuperBBS",
                           "QuickBBS", "TAG", "ProBoard", "EleBBS"},
                          {0, 4, 5, 1, 2, 3, 6, 7}};
ChoiceList tearLineList{static_cast<std::uint8_t*>(at(0x0190)), {"Default", "Custom + TID", "Empty + TID", "Absent + TID"},
                        {0, 1, 3, 5}};

// The three share pickSpecialBoard, so the address is what tells them apart: recovery at 0x01DA,
// bad at 0x01DC and duplicates at 0x01DE, two bytes each.
CallData badBoardCall{pickSpecialBoard, at(0x01DC), CallShows::Number};
CallData dupBoardCall{pickSpecialBoard, at(0x01DE), CallShows::Number};
CallData recoveryBoardCall{pickSpecialBoard, at(0x01DA), CallShows::Number};

// Static buffers, so that an item holding only the pointer to its label stays valid for as long as
// the tree. Eight bytes take the longest label, "AKA 31", and its closing zero.
char netmailBoardLabels[MAX_AKAS][8];
char akaLabels[MAX_AKAS][8];
char groupLetters[26][2];

Menu* make(const char* title) {
    menus.push_back(createMenu(title));
    menus.back()->valueChangesOnly = true;
    return menus.back().get();
}

void blank(Menu* menu) { addMenuItem(*menu, FIELD_DISPLAY_ONLY, nullptr, 0, nullptr, 0, 0, nullptr); }
void dark(Menu* menu, const char* label, const char* help) {
    addMenuItem(*menu, FIELD_DISPLAY_ONLY, label, 0, nullptr, 0, 0, help);
}
// The last two numbers given to addMenuItem change meaning with the field type: here dx and dy,
// for a toggle the bit mask, for a number its digits and largest value, for a choice the number of
// labels.
void submenu(Menu* menu, const char* label, Menu* child, int dx, int dy, const char* help) {
    addMenuItem(*menu, FIELD_SUBMENU, label, 0, child, dx, dy, help);
}
// Several toggles share one word of the record, each with a bit of its own. Before giving a new
// toggle a mask, look for the same offset in all the menus: the words at 0x00EE, 0x00F0 and 0x00F2
// are each spread over more than one.
void toggle(Menu* menu, const char* label, int column, std::size_t offset, int mask, const char* help) {
    addMenuItem(*menu, FIELD_TOGGLE, label, column, at(offset), mask, 0, help);
}
void number(Menu* menu, const char* label, int column, std::size_t offset, int digits, int largest,
            const char* help) {
    addMenuItem(*menu, FIELD_NUMBER, label, column, at(offset), digits, largest, help);
}
void text(Menu* menu, std::uint16_t type, const char* label, int column, std::size_t offset, int size,
          const char* help) {
    addMenuItem(*menu, type, label, column, at(offset), size, 0, help);
}
void choice(Menu* menu, const char* label, ChoiceList& list, int count, const char* help) {
    addMenuItem(*menu, FIELD_CHOICE, label, 0, &list, 0, count, help);
}
void callItem(Menu* menu, const char* label, int (*operation)(), const char* help) {
    addMenuItem(*menu, FIELD_CALL, label, 0, call(operation), 0, 0, help);
}

constexpr std::uint16_t PATH = FIELD_PATH | FIELD_UPPER;
constexpr std::uint16_t PATH_FILE = FIELD_PATH_FILE | FIELD_UPPER;

Menu* systemMiscellaneousMenu() {
    Menu* menu = make(" Miscellaneous ");
    blank(menu);
    toggle(menu, "Long file names", 0, 0x00EE, 0x0020, "Use long file names for JAM bases (always possible on Linux)");
    // Edited aside: the area files follow a new value only when it is saved.
    addMenuItem(*menu, FIELD_NUMBER, "Max exports", 0, &maxExportsEdited, 3, 256,
                "The max number of export addresses that can be used in the Area Manager (>= 64)");
    // Picks out Max exports by the address the item carries, as the other items of this menu need
    // no correction. The item itself can hold only an upper limit, 256, so the range is put right
    // after the choice. saveUntilWritten later takes the value over through takeEditedMaxExports.
    menu->afterChoose = [](const MenuItem& item) {
        if (item.data == &maxExportsEdited) keepEditedMaxExportsInRange();
    };
    toggle(menu, "Zarvo MT aware", 0, 0x00EE, 0x2000,
           "No effect on Linux (Zarvo gave time slices back under OS/2 multitasking)");
    toggle(menu, "Mudrey MT aware", 0, 0x00EE, 0x4000,
           "No effect on Linux (Mudrey gave time slices back under OS/2 multitasking)");
    // Written out because number() cannot add FIELD_DISPLAY_ONLY: the stored value is shown but
    // not offered for editing.
    addMenuItem(*menu, FIELD_NUMBER | FIELD_DISPLAY_ONLY, "Extra handles", 0, at(0x00FE), 3, 235,
                "Use up to 235 extra file handles in addition to the standard 20 file handles");
    number(menu, "Active time out", 0, 0x010C, 3, 999,
           "How long Zarvo should wait for another copy to finish, 0 = keep waiting");
    toggle(menu, "Ctrl-Break", 0, 0x00EE, 0x0002, "No effect on Linux (Zarvo checked for Ctrl-Break under OS/2)");
    toggle(menu, "Control codes", 0, 0x00EE, 0x1000,
           "Allow control codes (ASCII 1-26) in area descriptions (use at your own risk)");
    dark(menu, "Buffer size", "");
    dark(menu, "Buffer size Mudrey", "");
    blank(menu);
    toggle(menu, "Monochrome", 0, 0x00EE, 0x0040,
           "Do not use color even if a color card is detected (same as /M switch)");
    choice(menu, "Color set", colourSetList, 3, "Color set used by Kelpin (has no effect in monochrome mode)");
    return menu;
}

// A path slot has 48 bytes, 47 characters and a closing zero: Message base fills 0x0200 to 0x022F
// and Netmail starts at 0x0230. A larger size would let one path run into the next.
Menu* directoriesMenu() {
    Menu* menu = make(" Directories ");
    // This one acts before it is saved: directoriesInForce reads the edited path, so at a later
    // wait for a key the run lock is taken there too, provided the directory exists.
    text(menu, PATH, "Message base", 0, 0x0200, 47,
         "Where the RemoteAccess/SuperBBS/QuickBBS/TAG message base files are located");
    text(menu, PATH, "Netmail", 0, 0x0230, 47, "Where the netmail messages are stored");
    text(menu, PATH, "Incoming mail", 0, 0x02C0, 47, "Where the incoming mailbundles are stored");
    text(menu, PATH, "Outgoing mail", 0, 0x02F0, 47, "Where the outgoing mailbundles are stored");
    blank(menu);
    text(menu, PATH, "Local PKTs", 0, 0x0320, 47,
         "Used for local programs that generate PKT files with bad address info (optional)");
    text(menu, PATH, "Sent netmail", 0, 0x0260, 47, "Where sent netmail messages are moved to (optional)");
    text(menu, PATH, "Received netmail", 0, 0x0290, 47, "Where received netmail messages are moved to (optional)");
    text(menu, PATH, "Sent echomail", 0, 0x1810, 47, "Where sent echomail messages are copied to (optional)");
    text(menu, PATH, "Semaphore", 0, 0x03B0, 47,
         "Where the rescan semaphore files of your mailer should be created (optional)");
    return menu;
}

Menu* logFilesMenu() {
    Menu* menu = make(" Log files ");
    choice(menu, "Log style", logStyleList, 4, "Which log file format should be used");
    text(menu, PATH_FILE, "Log file name", 0, 0x0350, 47, "Name of the Zarvo log file");
    blank(menu);
    struct Toggle {
        const char* label;
        int column;
        int mask;
        const char* help;
    };
    // Left and right entries alternate, columns 0 and 32, and their order is what pairs them, so a
    // new entry in the middle would shift the pairs after it. Right-hand labels are padded to 21
    // characters, the length of "Moving Sent/Rcvd mail". The masks all lie in the word at 0x0108,
    // where 0x4000 is the one bit without a toggle.
    static const Toggle TOGGLES[] = {
        {"Inbound activities", 0, 0x0001, "Log inbound activities such as decompressing files"},
        {"Unexpected pwd       ", 32, 0x0010, "Log unexpected packet passwords"},
        {"Outbound activities", 0, 0x0002, "Log outbound activities such created and updated mail files"},
        {"Moving Sent/Rcvd mail", 32, 0x0020, "Log moving of Sent and Received netmail"},
        {"Pack routing", 0, 0x0080, "Log netmail packing information"},
        {"Outbound echomail    ", 32, 0x0200, "Log outbound echomail activity"},
        {"Netmail import", 0, 0x0400, "Log netmail import information"},
        {"Netmail export       ", 32, 0x0800, "Log netmail export information"},
        {"Zarvo statistics", 0, 0x0040, "Log Zarvo's statistics"},
        {"Message base info    ", 32, 0x0100, "Log message base information"},
        {"Inbound packet info", 0, 0x0004, "Log inbound mail packet filenames and origin/destination nodes"},
        {"Program execution    ", 32, 0x2000,
         "Log information about programs being started (e.g. compression programs)"},
        {LAST_BRANCH "Extended info", 0, 0x0008,
         "Log extended packet info, such as program name, type, size, date and time"},
        {"File open errors     ", 32, 0x1000,
         "Log info about files that could not be opened by Zarvo (NOT ALWAYS REAL ERRORS!)"},
        {"DEBUG: log all", 0, 0x8000, "Log all information without losing your custom settings"},
    };
    for (const Toggle& item : TOGGLES) toggle(menu, item.label, item.column, 0x0108, item.mask, item.help);
    blank(menu);
    text(menu, PATH_FILE, "AreaMgr log", 0, 0x0410, 47, "Name of the AreaMgr log file");
    text(menu, PATH_FILE, "Toss summary", 0, 0x01AA, 47, "Name of the Toss Summary log file");
    return menu;
}

Menu* internetMenu() {
    Menu* menu = make(" Internet settings ");
    toggle(menu, "Send smtp", 0, 0x0028, 0x0001, "Send mail directly from Zarvo if possible");
    text(menu, FIELD_WORD, "Email address", 0, 0x16F0, 56, "Email address that will be used as the sender address");
    text(menu, FIELD_WORD, "SMTP server", 0, 0x1790, 56, "SMTP server that Zarvo can use to send Internet mail");
    return menu;
}

// One line of an archiver menu: its label and the offset of its command.
struct ArchiverLine {
    const char* label;
    std::size_t offset;
};

// Serves all four archiver menus. The array reference fixes the length at 13, so a table of
// another size is refused by the compiler. One declared as 13 but filled with fewer entries would
// compile and end in null labels, which a string_view must not be made from.
Menu* archiverMenu(const char* title, const ArchiverLine (&lines)[13], bool compression) {
    static const char* const COMMAND_HELP = "<program name>.<extension> <switches>";
    Menu* menu = make(title);
    // Only the compression menus choose a default, and both show the same compressionList, so a
    // choice made in one is also the choice in the other.
    if (compression)
        choice(menu, "Def", compressionList, 10,
               "Compression program to be used for nodes not listed in the Node Manager");
    for (const ArchiverLine& line : lines) {
        // As a string_view the label is compared by its characters; == on two char pointers would
        // compare addresses.
        const std::string_view label = line.label;
        const char* help = COMMAND_HELP;
        if (label == "-?-") help = "<program name>.<extension> <switches> of extra compression utility";
        if (label == "GUS") help = "<program name>.<extension> <switches> of General Unpack Shell";
        if (label == "Pre")
            help = compression ? "<program name>.<extension> <switches> of program called before compression"
                               : "<program name>.<extension> <switches> of program called before decompression";
        if (label == "Post")
            help = compression ? "<program name>.<extension> <switches> of program called after compression"
                               : "<program name>.<extension> <switches> of program called after decompression";
        text(menu, FIELD_TEXT, line.label, 0, line.offset, 45, help);
        // The memory figure follows its command: 45 characters and a closing zero take 46 bytes,
        // the figure the last two of the 48-byte entry. For ZIP at 0x06B0 it is at 0x06DE, and LZH
        // begins at 0x06E0.
        number(menu, "Mem", 52, line.offset + 46, 3, 640,
               "No effect on Linux (memory the archiver needed under DOS: 0-640 Kb, 0 = swap)");
    }
    return menu;
}

// Offsets are listed one by one because menu order is not record order: ARC to SQZ run on to "-?-"
// at 0x07D0, while UC2, RAR and JAR sit apart from 0x1A80 on, and Pre and Post at 0x18A0 and
// 0x18D0.
const ArchiverLine COMPRESS16[13] = {{"ARC", 0x0680}, {"ZIP", 0x06B0}, {"LZH", 0x06E0}, {"PAK", 0x0710},
                                     {"ZOO", 0x0740}, {"ARJ", 0x0770}, {"SQZ", 0x07A0}, {"UC2", 0x1A80},
                                     {"RAR", 0x1AB0}, {"JAR", 0x1AE0}, {"-?-", 0x07D0}, {"Pre", 0x18A0},
                                     {"Post", 0x18D0}};
// Here "-?-" at 0x3110 lies between RAR and JAR in the record, though the menu shows it after
// them.
const ArchiverLine COMPRESS32[13] = {{"ARC", 0x2F60}, {"ZIP", 0x2F90}, {"LZH", 0x2FC0}, {"PAK", 0x2FF0},
                                     {"ZOO", 0x3020}, {"ARJ", 0x3050}, {"SQZ", 0x3080}, {"UC2", 0x30B0},
                                     {"RAR", 0x30E0}, {"JAR", 0x3140}, {"-?-", 0x3110}, {"Pre", 0x3260},
                                     {"Post", 0x3290}};
// GUS takes the place that "-?-" has in COMPRESS16, directly behind SQZ in the record. Post at
// 0x1870 is followed at once by Pre of COMPRESS16 at 0x18A0, so a change of entry size would touch
// both tables.
const ArchiverLine DECOMPRESS16[13] = {{"ARC", 0x0500}, {"ZIP", 0x0530}, {"LZH", 0x0560}, {"PAK", 0x0590},
                                       {"ZOO", 0x05C0}, {"ARJ", 0x05F0}, {"SQZ", 0x0620}, {"UC2", 0x1900},
                                       {"RAR", 0x1930}, {"JAR", 0x1960}, {"GUS", 0x0650}, {"Pre", 0x1840},
                                       {"Post", 0x1870}};
const ArchiverLine DECOMPRESS32[13] = {{"ARC", 0x2C00}, {"ZIP", 0x2C30}, {"LZH", 0x2C60}, {"PAK", 0x2C90},
                                       {"ZOO", 0x2CC0}, {"ARJ", 0x2CF0}, {"SQZ", 0x2D20}, {"UC2", 0x2D50},
                                       {"RAR", 0x2D80}, {"JAR", 0x2DE0}, {"GUS", 0x2DB0}, {"Pre", 0x2F00},
                                       {"Post", 0x2F30}};

// The names of these items are repeated in NEEDED_SETTINGS, as in "System info, Directories", to
// tell the user where a missing setting is. When an item is renamed, those strings have to follow;
// the same goes for optionsMenu.
Menu* systemInfoMenu() {
    Menu* menu = make(" System info ");
    blank(menu);
    submenu(menu, "Miscellaneous", systemMiscellaneousMenu(), 2, -2, "File handles, colors, buffer sizes");
    submenu(menu, "Directories", directoriesMenu(), 2, 0, "Various path and file names");
    submenu(menu, "Log files", logFilesMenu(), 0, -3, "Log file settings");
    submenu(menu, "Internet", internetMenu(), -4, 4, "Internet mail settings");
    dark(menu, "Swapping", "");
    blank(menu);
    submenu(menu, "Compression", archiverMenu(" Compression programs ", COMPRESS16, true), 2, -2,
            "Not used on Linux: what the 16-bit versions of Zarvo compressed bundles with");
    submenu(menu, "Decompression", archiverMenu(" Decompression programs ", DECOMPRESS16, false), 2, -1,
            "Not used on Linux: what the 16-bit versions of Zarvo decompressed bundles with");
    submenu(menu, "Compression/32", archiverMenu(" Compression programs/32 ", COMPRESS32, true), 2, -2,
            "Programs and switches used to compress mailbundles by 32-bit versions of Zarvo");
    submenu(menu, "Decompression/32", archiverMenu(" Decompression programs/32 ", DECOMPRESS32, false), 2, -1,
            "Programs and switches used to decompress mailbundles by 32-bit versions of Zarvo");
    return menu;
}

Menu* importConfigMenu() {
    Menu* menu = make(" Import config ");
    // Takes the first 12 entries of IMPORT_ITEMS, which must have at least that many. The blank
    // lines come before entries 0, 4 and 6 and so make groups of four, two and six.
    for (int i = 0; i < 12; ++i) {
        if (i == 0 || i == 4 || i == 6) blank(menu);
        callItem(menu, IMPORT_ITEMS[i].label, IMPORT_ITEMS[i].operation, IMPORT_ITEMS[i].help);
    }
    return menu;
}

Menu* warningMenu() {
    Menu* menu = make(" WARNING ");
    dark(menu, "Kelpin's AutoExport feature overwrites existing", nullptr);
    dark(menu, "area configuration files! Any information stored", nullptr);
    dark(menu, "in those files not present in Kelpin's Area Manager", nullptr);
    dark(menu, "will be lost.                Press ESC to continue.", nullptr);
    return menu;
}

// Nothing is exported from this menu itself. autoExport runs on leaving, from saveOrReload, after
// a save or, on 'N', after the record has been read back from disk; a path set here without saving
// therefore has no effect on it.
Menu* autoExportMenu() {
    Menu* menu = make(" AutoExport ");
    submenu(menu, "* WARNING *", warningMenu(), 6, 3, "Read this message before using AutoExport !");
    blank(menu);
    text(menu, PATH, "Zarvo 1.02 cfg", 0, 0x0800, 47,
         "CHANGE SOMETHING IN AREAMGR AND NODEMGR TO CREATE AREA AND NODE FILES !!!");
    text(menu, PATH, "Areas.BBS path", 0, 0x04A0, 47, "Directory to create Areas.BBS in");
    toggle(menu, LAST_BRANCH "Include PT", 0, 0x00EE, 0x0100, "Include pass through areas");
    blank(menu);
    text(menu, PATH, "Folder.FD/IM path", 0, 0x0470, 47, "Directory to create Folder.FD or IMFolder.CFG in");
    toggle(menu, LAST_BRANCH "Use comment", 0, 0x00EE, 0x0080,
           "Use comment instead of area tag for Folder.FD or IMFolder.CFG");
    blank(menu);
    text(menu, PATH, "Areas.GLD path", 0, 0x04D0, 47, "Directory to create GoldEd areas file in");
    blank(menu);
    text(menu, PATH, "BBS area file path", 0, 0x0440, 47,
         "Directory to create MESSAGES.RA / BOARDS.BBS / MESSAGES.PB in");
    toggle(menu, MID_BRANCH "Include B/D/R", 0, 0x00EE, 0x0800,
           "Include the Bad msg board, the Duplicate msg board and the Recovery board");
    // Same label as the toggle under Folder.FD/IM path but a separate setting: bit 0x0200 here,
    // 0x0080 there.
    toggle(menu, LAST_BRANCH "Use comment", 0, 0x00EE, 0x0200,
           "Use comment instead of area tag for MESSAGES.RA / BOARDS.BBS");
    return menu;
}

Menu* importExportMenu() {
    Menu* menu = make(" Import/export ");
    blank(menu);
    for (const ExchangeItem& item : LISTING_ITEMS) callItem(menu, item.label, item.operation, item.help);
    blank(menu);
    submenu(menu, "Import config", importConfigMenu(), 2, 0,
            "Import FD/IMAIL/Areas.BBS node and area configuration files");
    submenu(menu, "AutoExport", autoExportMenu(), 0, 0,
            "Automatically create GoldEd/FM/RA/Other BBS's area files and Areas.BBS");
    return menu;
}

Menu* generalMenu() {
    Menu* menu = make(" General ");
    text(menu, FIELD_TEXT, "SysOp name", 0, 0x0152, 35, "Name of the SysOp");
    blank(menu);
    choice(menu, "Mailer", mailerList, 6, "Mailer used");
    toggle(menu, LAST_BRANCH "Busy flags", 0, 0x00F2, 0x0010, "Create busy flags when mail is being compressed");
    choice(menu, "BBS program", bbsProgramList, 8, "BBS program program used (used by AutoExport)");
    blank(menu);
    choice(menu, "Tearline", tearLineList, 4, "Tearline type");
    // The text starts one byte after the tearline choice at 0x0190, so that choice must stay a
    // single byte. The 24 characters and their closing zero end at 0x01A9, just before the Toss
    // summary name at 0x01AA.
    text(menu, FIELD_TEXT, LAST_BRANCH "Custom", 0, 0x0191, 24, "Custom tearline");
    toggle(menu, "ReTear", 0, 0x00F0, 0x0008, "Replace an existing tear line");
    return menu;
}

Menu* netmailBoardsMenu() {
    Menu* menu = make(" Netmail boards ");
    for (int line = 0; line < 8; ++line)
        for (int column = 0; column < 4; ++column) {
            // Items are added line by line but numbered down the columns: the first line holds 0,
            // 8, 16 and 24, the last 7, 15, 23 and 31. This needs MAX_AKAS to be at least 32.
            const int aka = line + column * 8;
            char* label = netmailBoardLabels[aka];
            if (aka == 0) std::snprintf(label, sizeof netmailBoardLabels[aka], "Main");
            else std::snprintf(label, sizeof netmailBoardLabels[aka], "AKA %2d", aka);
            addMenuItem(*menu, FIELD_CALL_INDEX, label, column * 9, call(editNetmailBoardItem), aka, 0,
                        "Netmail board in the RemoteAccess/SuperBBS/QuickBBS/TAG message base");
        }
    return menu;
}

Menu* messageBaseMenu() {
    Menu* menu = make(" Message base ");
    submenu(menu, "Netmail boards", netmailBoardsMenu(), 2, -2, "Netmail boards in the message base");
    // An item at column 32 belongs beside the one added just before it, so left and right have to
    // be moved as pairs.
    toggle(menu, "Check dupe net boards ", 32, 0x00F0, 0x2000,
           "Check if a netmail board is already used for another AKA when entering a board #");
    addMenuItem(*menu, FIELD_CALL_DATA, "Bad message board", 0, &badBoardCall, 4, 0,
                "Where the bad messages are stored");
    toggle(menu, "Imp. netmail to SysOp ", 32, 0x00F0, 0x8000,
           "Import netmail messages to the SysOp into the message base");
    addMenuItem(*menu, FIELD_CALL_DATA, "Dupl. message board", 0, &dupBoardCall, 4, 0,
                "Where the duplicate messages are stored");
    toggle(menu, "Remove 'Re:'          ", 32, 0x00F0, 0x0040,
           "Remove 'Re:' from subject when importing messages into the message base");
    addMenuItem(*menu, FIELD_CALL_DATA, "Recovery board", 0, &recoveryBoardCall, 4, 0,
                "Where messages in undefined boards are moved to");
    toggle(menu, "Remove lf/soft cr     ", 32, 0x00F0, 0x0080, "Remove linefeeds and soft cr's when exporting messages");
    number(menu, "AutoRenumber", 0, 0x0100, 5, 32767,
           "Highest msg number before Mudrey Maint will automatically renumber the msg base");
    toggle(menu, "Update text after Scan", 32, 0x00F0, 0x0200,
           "Update the text of a scanned message in the message base with PATH and SEEN-BY");
    blank(menu);
    toggle(menu, "Update reply chains", 0, 0x00F0, 0x0004,
           "Update reply chains after messages have been tossed into the message base");
    toggle(menu, "Message base sharing  ", 32, 0x00F0, 0x0400, "Enable the message base locking system");
    toggle(menu, "Sort new messages", 0, 0x00F0, 0x0001,
           "Sort the messages that have been tossed into the message base");
    toggle(menu, "Scan always           ", 32, 0x00F0, 0x0100, "Do not use ECHOMAIL.BBS or NETMAIL.BBS");
    toggle(menu, LAST_BRANCH "Use subject", 0, 0x00F0, 0x0002, "Apart from time/date also use the subject to sort");
    toggle(menu, "Quick toss            ", 32, 0x00F0, 0x1000,
           "Do not update message base directory entries after tossing a packet");
    blank(menu);
    text(menu, PATH_FILE, "Tossed Areas List", 0, 0x17E0, 45, "List of echomail areas in which mail has been tossed");
    return menu;
}

// With this menu the word at 0x00F2 is full: thirteen of its bits are here, 0x0010 is Busy flags
// in the General menu, and 0x0040 and 0x1000 are in Personal mail. A further mail toggle needs a
// bit in another word.
Menu* mailMenu() {
    Menu* menu = make(" Mail ");
    toggle(menu, "Never use ARCmail", 0, 0x00F2, 0x0008, "Never use the ARCmail 0.60 naming convention");
    toggle(menu, "Dupe detection        ", 28, 0x00F2, 0x0100, "Detect and remove duplicate messages");
    toggle(menu, LAST_BRANCH "Out-of-zone", 0, 0x00F2, 0x0400,
           "Use ARCmail 0.60 naming convention for out-of-zone mail");
    toggle(menu, MID_BRANCH "Ignore MSGID      ", 28, 0x00F2, 0x0200, "Do not use MSGIDs for dupe detection");
    toggle(menu, "Ext. bundle names", 0, 0x00F2, 0x0800, "Use 0-Z in stead of only 0-9 for mail bundle name extensions");
    number(menu, LAST_BRANCH "Dup recs (x1024)  ", 28, 0x00F6, 4, 9999,
           "Number of messages x 1024 of which dup checking information is stored");
    toggle(menu, "Check PKT dest", 0, 0x00F2, 0x0004, "Only toss PKT files that are addressed to one of your AKAs");
    number(menu, "Max message size (kb) ", 28, 0x010E, 4, 9999,
           "Maximum size of a message in kilobytes (45-9999) / 32-bit versions only!");
    blank(menu);
    number(menu, "Max PKT size (kb)", 0, 0x00F4, 4, 9999,
           "Maximum size of a PKT file in kilobytes (1-9999, 0 = no maximum)");
    number(menu, "Max net msgs          ", 28, 0x0106, 4, 9999,
           "Max allowed number of net msgs in one packet when tossing (1-9999, 0 = no max)");
    number(menu, "Max bundle size (kb)", 0, 0x00FC, 4, 9999,
           "Maximum size of a mail bundle in kilobytes (1-9999, 0 = no maximum)");
    toggle(menu, "Keep exported netmail ", 28, 0x00F2, 0x4000, "Keep exported .MSG netmail after they have been sent");
    toggle(menu, "Kill empty netmail", 0, 0x00F2, 0x8000, "Kill empty netmail messages");
    toggle(menu, "Remove netmail kludges", 28, 0x00F2, 0x0001,
           "Remove INTL, FMPT and TOPT kludges from forwarded echomail messages");
    toggle(menu, "Kill bad ARCmail msg", 0, 0x00F2, 0x0080, "Kill ARCmail messages of which the attached file is missing");
    toggle(menu, "Set Pvt on import     ", 28, 0x00F2, 0x2000, "Set private status on all imported netmail messages");
    toggle(menu, "No point in PATH", 0, 0x00F2, 0x0002,
           "Do not add the node number of the boss to the PATH kludge on point systems");
    toggle(menu, "Daily mailbundles     ", 28, 0x00F2, 0x0020, "Create a new mail bundle every day");
    return menu;
}

// All eleven toggles use the word at 0x002C. No menu offers 0x0008, 0x0020, 0x0040, 0x0080 or
// 0x0100, which alone does not show that these bits are free.
Menu* mgrOptionsMenu() {
    Menu* menu = make(" Mgr options ");
    blank(menu);
    toggle(menu, "Keep requests", 0, 0x002C, 0x0001, "Don't kill AreaMgr requests after they have been processed");
    toggle(menu, "Keep receipts", 0, 0x002C, 0x0002, "Don't kill AreaMgr receipts after they have been sent");
    toggle(menu, "Uplink Areas List", 0, 0x002C, 0x0004,
           "Also send list of areas available from Uplinks (BCL only) when %LIST cmd is used");
    number(menu, "Def. rescan size", 0, 0x0110, 4, 9999,
           "Default number of messages rescanned with rescan request (1-9999, 0 = no max)");
    toggle(menu, "Allow %PASSWORD", 0, 0x002C, 0x1000, "Allow nodes to use %PASSWORD to change their AreaMgr password");
    toggle(menu, "Allow %PKTPWD", 0, 0x002C, 0x2000, "Allow nodes to use %PKTPWD to change their packet password");
    toggle(menu, "Allow %ACTIVE", 0, 0x002C, 0x0400, "Allow nodes to use %ACTIVE and %PASSIVE");
    toggle(menu, "Allow %COMPRESSION", 0, 0x002C, 0x8000,
           "Allow nodes to use %COMPRESSION to change the compression type");
    toggle(menu, "Allow %NOTIFY", 0, 0x002C, 0x4000, "Allow nodes to use %NOTIFY ON|OFF");
    toggle(menu, "Allow %AUTOBCL", 0, 0x002C, 0x0800, "Allow nodes to use %AUTOBCL");
    toggle(menu, "Allow %+ALL", 0, 0x002C, 0x0200, "Allow nodes to use %+ALL");
    toggle(menu, "Auto-disconnect", 0, 0x002C, 0x0010, "Automatically disconnect passthru areas with only one link");
    return menu;
}

Menu* usersMenu() {
    static const char* const LABELS[8] = {" 1 ", " 2 ", " 3 ", " 4 ", " 5 ", " 6 ", " 7 ", " 8 "};
    Menu* menu = make(" Users ");
    // Each user has 64 bytes, of which the name takes the first 36 with its closing zero; this
    // menu leaves the rest alone. User 3 is n = 2, at 0x1080.
    for (int n = 0; n < 8; ++n) text(menu, FIELD_TEXT, LABELS[n], 0, 0x1000 + n * 64, 35, "Name of user");
    return menu;
}

Menu* personalMailMenu() {
    Menu* menu = make(" Personal mail ");
    text(menu, PATH, "Pers. mail path", 0, 0x03E0, 47,
         "Where copies of echo messages directed to the SysOp will be stored (optional)");
    // The topics are 16-byte neighbours, 15 characters and a closing zero each; Topic 2 ends at
    // 0x01FF, right before the message-base path.
    text(menu, FIELD_TEXT | FIELD_UPPER, MID_BRANCH "Topic 1", 0, 0x01E0, 15, "Scan subject line of messages for a topic");
    text(menu, FIELD_TEXT | FIELD_UPPER, LAST_BRANCH "Topic 2", 0, 0x01F0, 15, "Scan subject line of messages for a topic");
    toggle(menu, "Include netmail", 0, 0x00F2, 0x1000, "Also scan netmail messages for personal mail");
    toggle(menu, "include Sent mail", 0, 0x00F0, 0x4000, "Include messages sent by the SysOp");
    toggle(menu, "New mail warning", 0, 0x00F2, 0x0040,
           "Let Zarvo send you a netmail message when new personal messages have arrived");
    submenu(menu, "Users", usersMenu(), 2, 2, "Scan echo/netmail messages also for the names of these users");
    return menu;
}

// Called with first 0 and 16, so the two menus fill separate halves of akaLabels; first + 15 must
// stay below MAX_AKAS. Entry 0 is also the address NEEDED_SETTINGS checks: while its zone is 0 it
// is reported as not set.
Menu* addressesMenu(const char* title, int first) {
    Menu* menu = make(title);
    for (int aka = first; aka < first + 16; ++aka) {
        char* label = akaLabels[aka];
        if (aka == 0) std::snprintf(label, sizeof akaLabels[aka], "Main");
        else std::snprintf(label, sizeof akaLabels[aka], "AKA %2d", aka);
        addMenuItem(*menu, FIELD_NODE, label, 0, &config.akas[aka], 1, 0,
                    aka == 0 ? "Main Address  zone:net/node[.point][-fakenet]" : "AKA  zone:net/node[.point][-fakenet]");
    }
    return menu;
}

Menu* groupNamesMenu() {
    Menu* menu = make(" Group names ");
    for (int line = 0; line < 13; ++line)
        for (int half = 0; half < 2; ++half) {
            const int group = line + half * 13;
            // Only the letter is written; the closing zero is there because static storage starts
            // out as zero.
            groupLetters[group][0] = static_cast<char>('A' + group);
            text(menu, FIELD_TEXT, groupLetters[group], half * 32, 0x0A00 + group * 27, 26,
                 "Description of a group of echomail conferences");
        }
    return menu;
}

Menu* optionsMenu() {
    Menu* menu = make(" Miscellaneous ");
    blank(menu);
    submenu(menu, "General options", generalMenu(), 2, -1, "General options");
    submenu(menu, "Message base", messageBaseMenu(), 2, 0, "Message base related options");
    submenu(menu, "Mail options", mailMenu(), 2, 2, "Mailflow related options");
    submenu(menu, "Mgr options", mgrOptionsMenu(), 2, -1, "Mgr related options");
    submenu(menu, "Personal mail", personalMailMenu(), 2, 2, "Personal mail settings");
    blank(menu);
    submenu(menu, "Addresses 1", addressesMenu(" Addresses 1 ", 0), 2, -4, "Main address and AKA's 1-15");
    submenu(menu, "Addresses 2", addressesMenu(" Addresses 2 ", 16), 2, -4, "AKA's 16-31");
    submenu(menu, "Group names", groupNamesMenu(), 2, -1, "Description of groups of echomail conferences");
    // These settings live in areaDefaults, not in config, so at() cannot reach them and a function
    // of their own edits them.
    callItem(menu, "AreaMgr defaults", editAreaDefaultsItem,
             "Default settings used for new areas: origin line, message base maintenance");
    return menu;
}

Menu* uplinkManagerMenu() {
    Menu* menu = make(" Uplink Manager ");
    for (int line = 0; line < 16; ++line)
        for (int half = 0; half < 2; ++half) {
            const int index = line + half * 16;
            // The label has to be written before the item is added with it. Numbering runs down
            // the columns: the first line shows uplinks 0 and 16.
            formatUplinkLabel(index);
            addMenuItem(*menu, FIELD_CALL_INDEX, uplinkLabels[index], half * 30, call(editUplink), index, 0,
                        "Enter Edit this uplink   \x18 \x19 \x1B \x1A Move   Esc Back to the main menu");
        }
    return menu;
}

}  // namespace

Menu* buildMenuTree() {
    // Frees any tree built before, so pointers from an earlier call, the main menu included, must
    // no longer be used. If memory runs out on the way, std::bad_alloc passes to runConfiguration,
    // which ends the program, and the menus made so far stay owned by the vector.
    menus.clear();
    Menu* menu = make(" Main ");
    blank(menu);
    submenu(menu, "Miscellaneous", optionsMenu(), 2, 2, "Miscellaneous options");
    submenu(menu, "System info", systemInfoMenu(), 2, 2, "System related options");
    submenu(menu, "Import/export", importExportMenu(), 2, -1, "Import or export configuration information");
    submenu(menu, "Uplink manager", uplinkManagerMenu(), 2, -2, "Uplink manager configuration");
    callItem(menu, "Pack manager", runPackManagerItem, "Netmail routing configuration");
    callItem(menu, "Node manager", runNodeManagerItem, "Connected systems configuration");
    callItem(menu, "Area manager", runAreaManagerItem, "Area (conference) configuration");
    blank(menu);
    return menu;
}
