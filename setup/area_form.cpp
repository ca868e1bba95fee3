/*
 * Builds two menus over the one record in areaEditBuffer, a main form and a BBS form that hangs
 * below it as a submenu, and runs them in the mode the caller asks for. The mode is stored first,
 * because the builders read it to decide which items can be edited and which stay dark. Items
 * point straight into the buffer, so an edit lands there at once, except the "Users" choice, which
 * is unpacked before the run and packed again after it. A global run then copies the marked items
 * into the areas of chosen groups. The netmail board and defaults editors wrap the same form: they
 * fill the buffer, run it and copy the result back.
 */
#include "setup/area_form.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "shared/config.h"
#include "shared/kludges.h"
#include "shared/record_file.h"
#include "shared/text_field.h"
#include "setup/area_edit.h"
#include "setup/area_list.h"
#include "setup/area_pickers.h"
#include "setup/config_files.h"
#include "setup/open_areas.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/field_editor.h"
#include "setup/ui/group_pickers.h"
#include "setup/ui/menu.h"
#include "setup/ui/window.h"

namespace {

// The modes in which an item can be edited; in the others it is dark.
constexpr int EDIT_MODES = AREA_MODE_EDIT | AREA_MODE_GLOBAL | AREA_MODE_SHOW | AREA_MODE_REDRAW;
// For what belongs to one echo area, such as its board code or its list of export nodes. The show
// and redraw modes are included so that an item looks the same there as while it is edited.
constexpr int EDIT_NO_GLOBAL = AREA_MODE_EDIT | AREA_MODE_SHOW | AREA_MODE_REDRAW;
// This mask lacks AREA_MODE_BBS_ONLY as well, so an item of the BBS form that uses it is also dark
// when that form is run on its own.
constexpr int NOT_NETMAIL = EDIT_MODES | AREA_MODE_DEFAULTS;
constexpr int NOT_NETMAIL_NOT_GLOBAL = EDIT_NO_GLOBAL | AREA_MODE_DEFAULTS;
constexpr int NOT_GLOBAL = EDIT_NO_GLOBAL | AREA_MODE_NETMAIL | AREA_MODE_BBS_ONLY | AREA_MODE_DEFAULTS;
constexpr int ALL_MODES = NOT_GLOBAL | AREA_MODE_GLOBAL;

constexpr int FORM_X = 2;
constexpr int MAIN_FORM_Y = 5;
// The row used when the BBS form runs alone. As a submenu it is given the difference from
// MAIN_FORM_Y instead, 7 - 5 = 2.
constexpr int BBS_FORM_Y = 7;
constexpr int AKA_TEXT_SIZE = 32;
constexpr std::uint8_t USERS_BITS = BBS_ATTR_CHOOSE_NAME | BBS_ATTR_HANDLES_ONLY;

// The "Users" choice while the form runs.
enum UsersChoice : std::uint8_t { USERS_REAL_NAMES = 0, USERS_HANDLES = 1, USERS_ALIAS = 2 };

// Holds a single mode, while the constants above are masks of several: test it with & against a
// mask and with == against one mode. It must be set before a form is built, since items take their
// type from it at that moment.
int formMode = 0;
// A plain byte rather than the enum, because a ChoiceList works through a byte pointer.
std::uint8_t usersChoice = USERS_REAL_NAMES;
// Needed because a global run ignores what runMenu returns: changes made in the export submenu
// would otherwise go unreported.
int exportSubmenuChanged = 0;
// The JAM base type of the defaults is the low byte of their board.
std::uint8_t* const defaultsBaseType = reinterpret_cast<std::uint8_t*>(&areaEditBuffer.hudsonBoard);

// The pointer is to the first byte of a 16-bit board, which is the low byte only on a
// little-endian machine.
ChoiceList boardTypeChoices{defaultsBaseType, {"Pass through", "Hudson", "JAM"}, {0, 1, 2}};
ChoiceList usersChoices{&usersChoice, {"Real names only", "Handles only", "Pick an alias"}, {0, 1, 2}};
// The last two texts are blank until fillStatusChoices sets them for the BBS program in use.
ChoiceList statusChoices{&areaEditBuffer.status, {"Private/public", "Private", "Public", "", ""}, {0, 1, 2, 3, 4}};
ChoiceList replyChoices{&areaEditBuffer.replyStatus, {"Normal", "Netmail/normal", "Netmail", "No replies"}, {0, 1, 2, 3}};
ChoiceList areaTypeChoices{&areaEditBuffer.areaType, {"Echomail", "Internet", "Newsgroup"}, {0, 1, 2}};
ChoiceList aliasChoices{&areaEditBuffer.aliases, {"No", "Ask", "Yes"}, {0, 1, 2}};
// Left empty here, since the texts depend on the configured addresses; fillOriginAkaChoices fills
// it at each run of the form.
ChoiceList originAkaChoices{reinterpret_cast<std::uint8_t*>(&areaEditBuffer.originAka), {}, {}};
char originAkaTexts[MAX_AKAS][AKA_TEXT_SIZE];

// Empty until addBoardItems sets it, as the picker differs between an echo area and a netmail
// board.
CallData boardCall{};
CallData boardCodeCall{pickBoardCode, &areaEditBuffer.boardCode, CallShows::Number};
CallData groupCall = oneGroupCall(&areaEditBuffer.groups);
CallData otherAkasCall{pickOtherAkas, &areaEditBuffer.seenByAkas, CallShows::AkaSet};

// These programs share the items of addRemoteAccessItems and the full 16-bit range of security
// levels.
bool isRemoteAccessLike(unsigned program) {
    return program == BBS_RA_BEFORE_200 || program == BBS_RA_200 || program == BBS_RA_250 || program == BBS_ELEBBS;
}

// The type of an item available in `modes`, else a dark line.
std::uint16_t availableIn(int modes, std::uint16_t type) { return formMode & modes ? type : FIELD_DISPLAY_ONLY; }
// The flag that darkens an item that is shown but not edited in `modes`.
std::uint16_t darkIn(int modes) { return formMode & modes ? FIELD_DISPLAY_ONLY : 0; }

// Lists undefined AKAs too, so that the position in the list equals the AKA number stored in the
// record. With no zone set, number 0 reads "Main (not defined)" and number 12 reads "AKA 12 (not
// defined)".
void fillOriginAkaChoices() {
    for (int n = 0; n < MAX_AKAS; ++n) {
        const NodeAddress& address = config.akas[n].address;
        // A zone of 0 marks an AKA that is not configured.
        if (address.zone != 0)
            std::snprintf(originAkaTexts[n], AKA_TEXT_SIZE, "%s", formatNodeAddress(address).c_str());
        else if (n == 0)
            std::snprintf(originAkaTexts[n], AKA_TEXT_SIZE, "Main (not defined)");
        else
            std::snprintf(originAkaTexts[n], AKA_TEXT_SIZE, "AKA %2u (not defined)", static_cast<unsigned>(n));
        originAkaChoices.texts[n] = originAkaTexts[n];
        originAkaChoices.values[n] = static_cast<std::uint8_t>(n);
    }
}

// ProBoard's fourth status is "To-all", the others have "Read-only" and "No-reply".
int fillStatusChoices() {
    const bool proBoard = config.bbsProgram == BBS_PROBOARD;
    statusChoices.texts[3] = proBoard ? "To-all" : "Read-only";
    statusChoices.texts[4] = "No-reply";
    // The number of choices on offer. For ProBoard it is 4, so the fifth entry, "No-reply" with
    // value 4, stays out of reach although its text is set.
    return proBoard ? 4 : 5;
}

// The handles bit counts only together with BBS_ATTR_CHOOSE_NAME: both bits mean handles only, the
// choose bit alone means an alias, and the handles bit alone still means real names.
UsersChoice usersChoiceOf(std::uint8_t attributes) {
    if (!(attributes & BBS_ATTR_CHOOSE_NAME)) return USERS_REAL_NAMES;
    return attributes & BBS_ATTR_HANDLES_ONLY ? USERS_HANDLES : USERS_ALIAS;
}

// The reverse of usersChoiceOf; real names, like a value outside the enum, gives no bits.
std::uint8_t usersBits(std::uint8_t choice) {
    switch (choice) {
    case USERS_HANDLES: return USERS_BITS;
    case USERS_ALIAS: return BBS_ATTR_CHOOSE_NAME;
    }
    return 0;
}

// The bits of the choice, unless they already say it (a real-names area
// keeps whatever its handles bit holds).
bool setUsersChoice(AreaRecord& area, std::uint8_t choice) {
    // Compares decoded choices, not bits. An area with only the handles bit set decodes to real
    // names, so choosing real names returns false and leaves that bit in place, and merely showing
    // an area does not alter its record.
    if (usersChoiceOf(area.bbsAttributes) == choice) return false;
    // Both bits are cleared before the new ones go in; otherwise a change from handles to alias
    // would keep the handles bit and still read as handles.
    area.bbsAttributes = static_cast<std::uint8_t>((area.bbsAttributes & ~USERS_BITS) | usersBits(choice));
    return true;
}

// Stands between the menu and runExportSubmenu to remember a change across several visits: |=
// keeps an earlier one when a later visit changes nothing.
int runExportSubmenuItem() {
    const int changed = runExportSubmenu();
    exportSubmenuChanged |= changed;
    return changed;
}

// Items are added in screen order; a column places one beside the item before.
struct FormBuilder {
    // Only borrowed: the menu belongs to the function that builds the form and returns it.
    Menu& menu;

    // The meaning of width and param depends on the type: a number takes its digits and its
    // maximum, a choice its number of entries in param, a toggle its bit mask in width.
    void add(std::uint16_t type, const char* label, int column, void* data, int width, int param, const char* help) {
        addMenuItem(menu, type, label, column, data, width, param, help);
    }
    // An item without label or data, which leaves an empty line between groups of items.
    void blank() { add(FIELD_DISPLAY_ONLY, nullptr, 0, nullptr, 0, 0, nullptr); }
    // The field is passed as void* because toggles work on flag fields of different records parts,
    // and the mask selects the bit within it.
    void toggle(const char* label, int column, void* word, std::uint16_t mask, int modes, const char* help) {
        add(availableIn(modes, FIELD_TOGGLE), label, column, word, mask, 0, help);
    }
    // The field must be 16 bits wide, so 65535 is the highest maximum that makes sense here.
    void number(const char* label, int column, std::uint16_t* field, int width, int maximum, int modes,
                const char* help) {
        add(availableIn(modes, FIELD_NUMBER), label, column, field, width, maximum, help);
    }
    // An access flag set with its not-flags four bytes further on.
    void accessFlags(const char* label, int column, std::uint8_t* flags) {
        // The 1 in param tells this set from the QuickBBS template flags, which pass 0 and have no
        // not-flags.
        add(FIELD_FLAGS, label, column, flags, 0, 1, "BBS security flags (Enter 1-8 to toggle)");
    }
};

constexpr const char* SECONDARY_GROUP_HELP = "Secondary group to which this area belongs";

// Items go in as pairs, column 0 first and then column 40 beside it. Taking one out or inserting
// one alone shifts the partner of its neighbour, so keep the pairs together.
void addRemoteAccessItems(FormBuilder& form, AreaRecord& area) {
    form.toggle("EchoInfo", 0, &area.bbsAttributes, BBS_ATTR_ECHO_INFO, ALL_MODES,
                "Append an origin line to outbound messages");
    form.number("Group RA   ", 40, &area.bbsGroup, 5, 65535, ALL_MODES, "RA group to which this area belongs");
    form.toggle("Combined", 0, &area.bbsAttributes, BBS_ATTR_COMBINED, ALL_MODES,
                "Permit combined access to a message area");
    form.number("Alt Group 1", 40, &area.altGroups[0], 5, 65535, ALL_MODES, SECONDARY_GROUP_HELP);
    form.toggle("Attaches", 0, &area.bbsAttributes, BBS_ATTR_ATTACHES, ALL_MODES,
                "Permit users to attach files to messages");
    form.number("Alt Group 2", 40, &area.altGroups[1], 5, 65535, ALL_MODES, SECONDARY_GROUP_HELP);
    form.toggle("SoftCRs", 0, &area.bbsAttributes, BBS_ATTR_SOFT_CRS, ALL_MODES,
                "Treat SoftCRs as normal characters in an area?");
    form.number("Alt Group 3", 40, &area.altGroups[2], 5, 65535, ALL_MODES, SECONDARY_GROUP_HELP);
    form.toggle("Deletes", 0, &area.bbsAttributes, BBS_ATTR_DELETES, ALL_MODES,
                "Permit users to delete messages in an area");
    form.toggle("All Groups ", 40, &area.allGroups, AREA_IN_ALL_GROUPS, ALL_MODES,
                "\"Yes\" means this area appears in all groups");
    // Dark for a netmail board, as is the reply area below: moveNetmailBoard has no column for
    // either, so a value entered there would be lost.
    form.add(availableIn(NOT_NETMAIL, FIELD_CHOICE), "Type", 0, &areaTypeChoices, 0, 3,
             "Echomail, Internet or Newsgroup");
    form.number("Net reply  ", 40, &area.netReplyArea, 5, 65535, NOT_NETMAIL,
                "Area in which to post netmail replies (0 = first available)");
}

// Combined and Deletes use the same bits of bbsAttributes as for the other programs, so they
// survive a change of BBS program; what is particular to SuperBBS sits in superBbsFlags.
void addSuperBbsItems(FormBuilder& form, AreaRecord& area) {
    form.add(FIELD_CHOICE, "Rep stat", 0, &replyChoices, 0, 4, "How replies are handled in this area");
    form.toggle("Combined", 0, &area.bbsAttributes, BBS_ATTR_COMBINED, ALL_MODES,
                "Permit combined access to a message area");
    form.number("Minimum age ", 40, &area.minimumAge, 3, 250, ALL_MODES, "Minimum age required for this area");
    form.toggle("Deletes", 0, &area.bbsAttributes, BBS_ATTR_DELETES, ALL_MODES,
                "Permit users to delete messages in an area");
    form.toggle("Default comb", 40, &area.superBbsFlags, SBBS_COMBINED_DEFAULT, ALL_MODES,
                "Is this area toggle ON by default in the combined board");
    form.toggle("Template", 0, &area.superBbsFlags, SBBS_TEMPLATE, ALL_MODES, "Use this area in the template system");
    form.toggle("8bit -> 7bit", 40, &area.superBbsFlags, SBBS_SEVEN_BIT, ALL_MODES,
                "Convert 8-bit characters to 7-bit characters in this area");
    form.toggle("Taglines", 0, &area.superBbsFlags, SBBS_TAGLINES, ALL_MODES, "Allow taglines in this area");
    form.toggle("Mail check  ", 40, &area.superBbsFlags, SBBS_MAIL_CHECK, ALL_MODES,
                "Always use this area in the mail check");
}

// The first item has a column, so it lands beside "Users", which buildBbsForm adds just before
// calling this. An item added in between would take that place.
void addQuickBbsItems(FormBuilder& form, AreaRecord& area) {
    constexpr const char* TEMPLATE_FLAGS_HELP = "BBS security flags (Enter 1-8 to toggle)";
    form.number("Template", 47, &area.templateSecurity, 5, 32000, ALL_MODES, "BBS Template security level");
    form.add(FIELD_CHOICE, "Aliases", 0, &aliasChoices, 0, 3,
             "Whether or not aliases should be used for messages in this area");
    form.add(FIELD_FLAGS, "A flag  ", 47, &area.templateFlags[0], 0, 0, TEMPLATE_FLAGS_HELP);
    form.toggle("Combined", 0, &area.bbsAttributes, BBS_ATTR_COMBINED, ALL_MODES,
                "Permit combined access to a message area");
    form.add(FIELD_FLAGS, "B flag  ", 47, &area.templateFlags[1], 0, 0, TEMPLATE_FLAGS_HELP);
    form.toggle("Deletes", 0, &area.bbsAttributes, BBS_ATTR_DELETES, ALL_MODES,
                "Permit users to delete messages in an area");
    form.add(FIELD_FLAGS, "C flag  ", 47, &area.templateFlags[2], 0, 0, TEMPLATE_FLAGS_HELP);
    // Grouping is a set of eight bits here, edited with the same keys as a flag byte, not a group
    // number.
    form.add(FIELD_FLAGS, "Groups", 0, &area.templateGrouping, 0, 0, "QuickBBS template grouping (Enter 1-8 to toggle)");
    form.add(FIELD_FLAGS, "D flag  ", 47, &area.templateFlags[3], 0, 0, TEMPLATE_FLAGS_HELP);
}

// Uses the RemoteAccess group fields, limited to 255. Group #1 is bbsGroup and #2 to #4 are
// altGroups[0] to [2]; they are added as 1, 3, 2, 4 because each line holds a left and a right
// item.
void addProBoardItems(FormBuilder& form, AreaRecord& area) {
    form.blank();
    form.number("Group #1", 0, &area.bbsGroup, 3, 255, ALL_MODES, "RA group to which this area belongs");
    form.number("Group #3   ", 40, &area.altGroups[1], 3, 255, ALL_MODES, SECONDARY_GROUP_HELP);
    form.number("Group #2", 0, &area.altGroups[0], 3, 255, ALL_MODES, SECONDARY_GROUP_HELP);
    form.number("Group #4   ", 40, &area.altGroups[2], 3, 255, ALL_MODES, SECONDARY_GROUP_HELP);
    form.toggle("All Groups", 0, &area.allGroups, AREA_IN_ALL_GROUPS, ALL_MODES,
                "\"Yes\" means this area appears in all groups");
}

// Read, write and SysOp security with their flag grid (no SysOp level nor
// grid for TAG).
void addSecurityItems(FormBuilder& form, AreaRecord& area, unsigned program) {
    const bool remoteAccess = isRemoteAccessLike(program);
    // RemoteAccess and its kin take the whole 16-bit range, SuperBBS stops at 32500 and the rest
    // at 32000.
    const int maximum = remoteAccess ? 65535 : program == BBS_SUPERBBS ? 32500 : 32000;
    const int writeMaximum = program == BBS_PROBOARD ? 65535 : maximum;
    form.blank();
    form.number("Read", 0, &area.readSecurity, 5, maximum, ALL_MODES, "BBS Read security level");
    form.number("Write   ", 23, &area.writeSecurity, 5, writeMaximum, ALL_MODES, "BBS Write security level");
    if (program == BBS_TAG) return;
    form.number("SysOp   ", 47, &area.sysopSecurity, 5, maximum, ALL_MODES, "BBS SysOp security level");
    // Labels in the second and third columns are padded to eight characters, the length of "Write
    // " and "SysOp   ", so that the flags line up under the levels.
    static const char* const FIRST[] = {"A flag", "B flag", "C flag", "D flag"};
    static const char* const NEXT[] = {"A flag  ", "B flag  ", "C flag  ", "D flag  "};
    // Each pass fills one screen line with the same flag letter for read, write and SysOp.
    for (int row = 0; row < 4; ++row) {
        form.accessFlags(FIRST[row], 0, &area.readFlags[row]);
        form.accessFlags(NEXT[row], 23, &area.writeFlags[row]);
        form.accessFlags(NEXT[row], 47, &area.sysopFlags[row]);
    }
}

const char* bbsFormTitle(unsigned program) {
    switch (program) {
    case BBS_SUPERBBS: return " SuperBBS info ";
    case BBS_QUICKBBS: return " QuickBBS info ";
    case BBS_TAG: return " TAG info ";
    case BBS_PROBOARD: return " ProBoard info ";
    case BBS_ELEBBS: return " EleBBS info ";
    }
    // Reached by the RemoteAccess versions and by a program number not listed above.
    return " RemoteAccess Info ";
}

// Which items exist depends on the BBS program, so positions in this menu are not fixed; code that
// needs a certain item has to search for it, as usersItem does.
std::unique_ptr<Menu> buildBbsForm() {
    AreaRecord& area = areaEditBuffer;
    const unsigned program = config.bbsProgram;
    auto menu = createMenu(bbsFormTitle(program));
    FormBuilder form{*menu};
    form.toggle("BBS Export", 0, &area.options, AREA_BBS_EXPORT, ALL_MODES, "Export this area to the BBS areas file");
    if (program == BBS_SUPERBBS || program == BBS_TAG || program == BBS_PROBOARD) {
        // The defaults carry no QWK name. It is emptied in the buffer, which editAreaDefaults
        // stores afterwards, and the item is dark so that none can be typed.
        if (formMode == AREA_MODE_DEFAULTS) setFieldText(area.qwkName, "");
        form.add(FIELD_WORD | FIELD_UPPER | darkIn(AREA_MODE_DEFAULTS | AREA_MODE_GLOBAL), "QWK name   ", 40,
                 area.qwkName, 12, 0, "Short QWK name, empty = area not included in the QWK system");
    }
    form.add(FIELD_CHOICE, "Status", 0, &statusChoices, 0, fillStatusChoices(),
             "Private/public, private only, public only or read-only messages");
    const bool quickBbs = program == BBS_QUICKBBS;
    // For QuickBBS the item moves to column 47 with a shorter label, to stand above the template
    // security and flags in that column.
    form.add(availableIn(EDIT_NO_GLOBAL, FIELD_CALL_DATA), quickBbs ? "Board cd" : "Board code ", quickBbs ? 47 : 40,
             &boardCodeCall, 4, 0, "Board number used for MESSAGES.RA (= Hudson board number if defined)");
    form.add(FIELD_CHOICE, "Users", 0, &usersChoices, 0, 3,
             "User names - Real names only, handles only or ask for an alias");
    // Has to follow "Users" directly, because its column puts it on that line. SuperBBS shows the
    // same field further down instead.
    if (isRemoteAccessLike(program) || program == BBS_PROBOARD)
        form.number("Minimum age", 40, &area.minimumAge, 3, 250, ALL_MODES, "Minimum age required for this area");
    if (isRemoteAccessLike(program)) addRemoteAccessItems(form, area);
    if (program == BBS_SUPERBBS) addSuperBbsItems(form, area);
    if (quickBbs) addQuickBbsItems(form, area);
    if (program == BBS_PROBOARD) addProBoardItems(form, area);
    addSecurityItems(form, area, program);
    return menu;
}

const char* mainFormTitle() {
    if (formMode == AREA_MODE_DEFAULTS) return " AreaMgr defaults ";
    return formMode == AREA_MODE_NETMAIL ? " Netmail areas " : " Echo mail areas ";
}

void addBoardItems(FormBuilder& form, AreaRecord& area, Menu& bbsForm) {
    const bool defaults = formMode == AREA_MODE_DEFAULTS;
    if (defaults) {
        form.add(FIELD_CHOICE, "Board type", 0, &boardTypeChoices, 0, 3, "Message base type to be used for a new area");
    } else {
        // Set at each build, since boardCall outlives the form and may still hold the picker of
        // the previous mode. In global mode a picker is set too, but the item is dark.
        boardCall = {formMode & EDIT_NO_GLOBAL ? pickAreaBoard : pickNetmailBoard, &area.hudsonBoard, CallShows::Number};
        form.add(availableIn(NOT_GLOBAL, FIELD_CALL_DATA), "Board", 0, &boardCall, 4, 0,
                 "Hudson message base board in which messages will be imported");
    }
    // Local and Active are dark for a netmail board and in the defaults, although both share the
    // options word with toggles that stay open there.
    form.toggle("Local      ", 35, &area.options, AREA_LOCAL, EDIT_MODES, "Set to Yes for a non-echomail area");
    form.toggle("Active      ", 54, &area.options, AREA_ACTIVE, EDIT_MODES, "Set to No to deactivate this area");
    form.number("Write level", 0, &area.writeLevel, 5, MAX_WRITE_LEVEL, NOT_NETMAIL,
                "Level should be > than Write Level of a node in order to be read-only");
    form.toggle("AreaFix    ", 35, &area.options, AREA_AREAFIX, NOT_NETMAIL,
                "Allow systems to connect and disconnect this area themselves");
    // Open in every mode, since the items of the BBS form decide for themselves whether they are
    // available. The item keeps a pointer to bbsForm, which must live as long as the main form.
    form.add(FIELD_SUBMENU, "BBS info    ", 54, &bbsForm, 0, BBS_FORM_Y - MAIN_FORM_Y,
             "BBS message board information, used by AutoExport");
    // Not part of a global change, where groups are used to select the areas to be changed.
    form.add(availableIn(NOT_NETMAIL_NOT_GLOBAL, FIELD_CALL_DATA), "Group", 0, &groupCall, 1, 0,
             "Group of areas to which this area belongs (A-Z)");
}

// Columns 0, 19, 35 and 54 make up one line. The items open in all modes are those a netmail board
// uses too: the message limits and the two rules for deleting by date or by SysOp reading.
void addMaintenanceItems(FormBuilder& form, AreaRecord& area) {
    form.blank();
    form.toggle("Use SeenBy", 0, &area.options, AREA_USE_SEENBY, NOT_NETMAIL,
                "Use SEEN-BYs for duplicate prevention (normally NOT necessary)");
    form.toggle("Security", 19, &area.options, AREA_SECURITY, NOT_NETMAIL, "Check origin of incoming mailbundles");
    form.number("# Messages ", 35, &area.maxMessages, 4, 9999, ALL_MODES,
                "Maximum number of messages in an area (1-9999, 0 = no maximum)");
    form.toggle("Arrival date", 54, &area.options, AREA_ARRIVAL_DATE, ALL_MODES,
                "Use the date that a message arrived on your system when deleting messages");
    form.toggle("Tiny SeenBy", 0, &area.options, AREA_TINY_SEENBY, NOT_NETMAIL,
                "Remove all SEEN-BYs except of your own downlinks (should normally NOT be used)");
    form.toggle("Private ", 19, &area.options, AREA_PRIVATE, NOT_NETMAIL, "Allow private (privileged) messages");
    form.number("# Days old ", 35, &area.daysOld, 3, 999, ALL_MODES,
                "Delete messages older than a number of days (1-999, 0 = no maximum)");
    form.toggle("Keep SysOp  ", 54, &area.options, AREA_KEEP_SYSOP, ALL_MODES,
                "Do not remove messages that have not been read by the SysOp (user #1)");
    form.toggle("Imp. SeenBy", 0, &area.options, AREA_IMPORT_SEENBY, NOT_NETMAIL,
                "Import SEEN-BYs into the message base");
    form.number("# Days rcvd", 35, &area.daysReceived, 3, 999, ALL_MODES,
                "Delete received messages older than a number of days (1-999, 0 = no maximum)");
}

void addOriginAndExportItems(FormBuilder& form, AreaRecord& area) {
    const bool defaults = formMode == AREA_MODE_DEFAULTS;
    const std::uint16_t date = FIELD_DATE | FIELD_DISPLAY_ONLY;
    form.blank();
    form.add(availableIn(EDIT_MODES, FIELD_CHOICE), "Origin AKA", 0, &originAkaChoices, 0, MAX_AKAS,
             "Address used for origin line and as packet origin address");
    // The defaults describe no existing area, so there are no scan or toss dates to show.
    if (!defaults)
        form.add(date, "LastScanned", 47, &area.lastScanned, 0, 0, "Last time a message was scanned from this area");
    form.add(availableIn(EDIT_MODES, FIELD_CALL_DATA), "Other AKAs", 0, &otherAkasCall, 12, 0,
             "AKAs added to SEEN-BY lines");
    if (!defaults)
        form.add(date, "LastTossed ", 47, &area.lastTossed, 0, 0, "Last time a message was tossed into this area");
    form.add(availableIn(NOT_NETMAIL, FIELD_TEXT), "Origin line", 0, area.origin, 58, 0,
             "Origin line that will be used for messages from your system");
    constexpr const char* EXPORT_HELP = "Nodes to which the echo area is exported";
    if (formMode == AREA_MODE_GLOBAL) {
        // A global run works on export changes to many areas, not on one list of nodes, so it
        // calls the submenu. The cast to void* drops the function's type: the compiler will not
        // notice if its signature changes.
        form.add(FIELD_CALL, "Export", 0, reinterpret_cast<void*>(runExportSubmenuItem), 0, 0, EXPORT_HELP);
        return;
    }
    form.add(availableIn(EDIT_MODES, FIELD_CALL), "Export", 0, reinterpret_cast<void*>(editExportList), 0, 0,
             EXPORT_HELP);
    // Shows the nodes of the area below the Export item. It gets the whole record rather than one
    // field, and is left out where no single echo area is on screen.
    if (formMode & EDIT_NO_GLOBAL) form.add(FIELD_EXPORT_LIST | FIELD_DISPLAY_ONLY, nullptr, 0, &area, 58, 0, "");
}

// Takes the BBS form as a parameter because it must exist first, to be linked in as a submenu.
std::unique_ptr<Menu> buildMainForm(Menu& bbsForm) {
    AreaRecord& area = areaEditBuffer;
    const bool defaults = formMode == AREA_MODE_DEFAULTS;
    auto menu = createMenu(mainFormTitle());
    FormBuilder form{*menu};
    // Dark for a netmail board, whose name is made up by editNetmailBoard and not stored.
    form.add(FIELD_WORD | FIELD_UPPER | darkIn(AREA_MODE_NETMAIL | AREA_MODE_DEFAULTS | AREA_MODE_GLOBAL),
             "Area name  ", 0, area.tag, 50, 0, "Name of the area (echo tag)");
    form.add(FIELD_TEXT | FIELD_CONTROL_CHARS | darkIn(AREA_MODE_DEFAULTS | AREA_MODE_GLOBAL), "Comment", 0, area.comment, 50, 0,
             "Comment describing the area");
    // The defaults accept a path, such as a bare directory under which new bases are named.
    // afterJamBaseEdit recognises this item and the area name by their data pointers, so both must
    // keep pointing at these fields.
    form.add((defaults ? FIELD_PATH : FIELD_JAM_BASE) | FIELD_UPPER | FIELD_LONG_NAMES |
                 darkIn(AREA_MODE_NETMAIL | AREA_MODE_GLOBAL),
             "JAM MB name", 0, area.jamBase, defaults ? 50 : 58, 0, "Path and file name of the JAM message base");
    addBoardItems(form, area, bbsForm);
    addMaintenanceItems(form, area);
    addOriginAndExportItems(form, area);
    return menu;
}

bool anyMarked(const Menu& menu) {
    for (int i = 0; i < menu.count; ++i)
        if (menu.items[i].marked) return true;
    return false;
}

// Found by its data pointer, as its position varies; callers must allow for nullptr.
MenuItem* usersItem(Menu& bbsForm) {
    for (int i = 0; i < bbsForm.count; ++i)
        if (bbsForm.items[i].data == &usersChoices) return &bbsForm.items[i];
    return nullptr;
}

// The marked items of both forms copied from the template into every area
// of the groups the user chooses; each of those areas is written back.
// The number of areas that changed.
unsigned changeAreasGlobally(Menu& mainForm, Menu& bbsForm) {
    // With nothing marked there is nothing to copy, so the user is not asked for groups.
    if (!anyMarked(mainForm) && !anyMarked(bbsForm)) return 0;
    const std::int64_t groups = pickGroupSet(0);
    // A negative result means no selection was made. The 64-bit type leaves room for that beside a
    // full 32-bit set of groups.
    if (groups < 0) return 0;
    // A copy is needed because the edit buffer is overwritten with one area after another below.
    const AreaRecord templateArea = areaEditBuffer;
    // The "Users" choice lives outside the record: its bits are copied here.
    MenuItem* users = usersItem(bbsForm);
    const bool usersMarked = users && users->marked;
    // This item points at usersChoice, outside the record, so it cannot be copied from one record
    // to another like the rest. It is unmarked during the run, and the mark is put back at the
    // end.
    if (users) users->marked = 0;
    auto* target = reinterpret_cast<std::uint8_t*>(&areaEditBuffer);
    const auto* source = reinterpret_cast<const std::uint8_t*>(&templateArea);
    const AreasChanged count = changeAreasInGroups(static_cast<std::uint32_t>(groups), [&](AreaRecord& area) {
        // The menu items point into the edit buffer, so an area has to be brought there before the
        // marked fields can be changed.
        areaEditBuffer = area;
        int changed = applyGlobalChange(mainForm, target, source);
        // Joined with |=, not ||, so that the BBS form is applied even when the main form already
        // changed something.
        changed |= applyGlobalChange(bbsForm, target, source);
        // The template's attributes already hold the user's choice, because runAreaForm packs it
        // before calling this function.
        if (usersMarked) changed |= setUsersChoice(areaEditBuffer, usersChoiceOf(templateArea.bbsAttributes));
        area = areaEditBuffer;
        // Tells changeAreasInGroups whether this area differs now; an area that already had the
        // values is not counted.
        return changed != 0;
    });
    if (users) users->marked = usersMarked;
    // Puts the template back, as the buffer still holds the last area visited.
    areaEditBuffer = templateArea;
    showChangedCount(count.changed, count.selected);
    return count.changed;
}

// Whether another area of the open ZARVO.AR already keeps its messages in
// this JAM base (names compared without case).
bool jamBaseUsedByOtherArea(std::string_view base, std::string_view tag) {
    // Without an open area file there is nothing to compare with, and the name counts as free.
    if (openAreas.header == nullptr) return false;
    for (int i = 0; i < openAreas.header->recordCount; ++i) {
        // Each area is read into openAreas.record, so that record does not keep its earlier
        // contents. A failed read ends the search with false.
        if (readRecord(RECORD_FILE_AREAS, i) != 1) return false;
        if (!equalsNoCase(fieldText(openAreas.record->jamBase), base)) continue;
        return !equalsNoCase(fieldText(openAreas.record->tag), tag);
    }
    return false;
}

// Accepts both kinds of separator; an empty path has none.
bool endsInSeparator(std::string_view path) { return !path.empty() && (path.back() == '/' || path.back() == '\\'); }

// A new area whose JAM base is still a bare directory gets its base named
// after the tag as soon as the tag is typed, under that directory, counted
// up while another area has the name.
int afterNewAreaTagEdit() {
    AreaRecord& area = areaEditBuffer;
    // Copied because the new base is written over the same field.
    const std::string directory(fieldText(area.jamBase));
    // Once the base has been named it no longer ends in a separator, so typing another tag later
    // leaves it alone.
    if (!newAreaEditing || !endsInSeparator(directory) || fieldText(area.tag).empty()) return 0;
    setFieldText(area.jamBase, newAreaJamBase(jamBasesInUse(), directory, fieldText(area.tag)));
    return 0;
}

// After the JAM base was edited: a base another area uses is edited again
// or given up, which keeps the base the field had; a JAM area has no Hudson
// board; the defaults' base type follows a JAM directory; the old base's
// files are offered for deletion. After the tag of a new area: its base
// named after it.
int afterJamBaseEdit(MenuItem& item, std::string_view oldBase) {
    AreaRecord& area = areaEditBuffer;
    // The hook is called for text items in general, hence the tests on which field was edited.
    if (item.data == area.tag) return afterNewAreaTagEdit();
    if (item.data != area.jamBase) return 0;
    const std::string base(fieldText(area.jamBase));
    const bool defaults = formMode == AREA_MODE_DEFAULTS;
    if (!base.empty() && !defaults && jamBaseUsedByOtherArea(base, fieldText(area.tag))) {
        // Returning 1 sends the user back into the field; 0 accepts what it holds.
        if (askYesNo("Message base name already used. Edit ?", 'Y') == 'Y') return 1;
        setFieldText(area.jamBase, oldBase);
        return 0;
    }
    if (!fieldText(area.jamBase).empty()) {
        if (defaults) {
            // Written to the board field, whose low byte is what the "Board type" choice shows.
            area.hudsonBoard = NEW_AREA_JAM;
        } else {
            // Frees the old board for other areas: board 17 is bit 16. The range test matters,
            // since board 0 would give position -1, for which reset throws std::out_of_range.
            if (area.hudsonBoard >= 1 && area.hudsonBoard <= MAX_HUDSON_BOARD) usedNumberMap.reset(area.hudsonBoard - 1);
            area.hudsonBoard = 0;
        }
    }
    // Defaults and new areas have no old base to clear up, and nothing is deleted while
    // jamNameQuestioned is set.
    if (defaults || newAreaEditing || jamNameQuestioned) return 0;
    if (!oldBase.empty() && oldBase != fieldText(area.jamBase)) deleteJamBaseFiles(std::string(oldBase));
    // An area left without a JAM base gives up its board code as well.
    if (fieldText(area.jamBase).empty()) area.boardCode = 0;
    return 0;
}

}  // namespace

// Returns 1 when something changed and 0 otherwise. The caller must have filled areaEditBuffer,
// and finds the edited record there afterwards.
int runAreaForm(int mode, bool global) {
    formMode = mode;
    exportSubmenuChanged = 0;
    // QuickBBS has no not-flags, so there a flag key only switches between on and off.
    flagsCycleThroughNotFlags = config.bbsProgram != BBS_QUICKBBS;
    fillOriginAkaChoices();
    // Must precede the run: the menu shows this variable, and its value is packed into the record
    // afterwards whether or not it was touched.
    usersChoice = usersChoiceOf(areaEditBuffer.bbsAttributes);
    auto bbsForm = buildBbsForm();
    auto mainForm = buildMainForm(*bbsForm);
    // Only the main form needs the hook, since the area name and the JAM base are there.
    mainForm->afterTextEdit = afterJamBaseEdit;
    int result = 0;
    switch (mode) {
    case AREA_MODE_BBS_ONLY: result = runMenu(*bbsForm, FORM_X, BBS_FORM_Y, nullptr, global); break;
    // The result is dropped on purpose: edits here only prepare a template, and what counts is
    // whether any area was changed by it.
    case AREA_MODE_GLOBAL: runMenu(*mainForm, FORM_X, MAIN_FORM_Y, nullptr, global); break;
    case AREA_MODE_SHOW: result = displayMenu(*mainForm, FORM_X, MAIN_FORM_Y); break;
    case AREA_MODE_REDRAW: drawMenu(*mainForm, FORM_X, MAIN_FORM_Y, false); break;
    default: result = runMenu(*mainForm, FORM_X, MAIN_FORM_Y, nullptr, global); break;
    }
    // Has to come before the global change, which takes the choice from the record's attribute
    // bits.
    setUsersChoice(areaEditBuffer, usersChoice);
    if (global) result |= changeAreasGlobally(*mainForm, *bbsForm) != 0;
    return result != 0 || exportSubmenuChanged != 0;
}

void closeAreaForm() { closeWindow(); }

namespace {

// The settings of an AKA's netmail board, kept in columns of the
// configuration record, moved into the edit buffer or back.
void moveNetmailBoard(int aka, bool intoEditBuffer) {
    // One list serves both directions, so a field added here is loaded and saved alike. A field
    // missing from it starts out empty and is lost after the edit.
    NetmailBoardSettings& column = config.netmailBoardSettings;
    AreaRecord& area = areaEditBuffer;
    auto move = [intoEditBuffer](void* entry, void* field, std::size_t size) {
        // The size is that of the record's field, so the entry in the configuration must be just
        // as large; memcpy does not check it.
        if (intoEditBuffer) std::memcpy(field, entry, size);
        else std::memcpy(entry, field, size);
    };
    // The board number is kept in an array of its own, apart from the other settings.
    move(&config.netmailBoards[aka], &area.hudsonBoard, sizeof area.hudsonBoard);
    move(column.comment[aka], area.comment, sizeof area.comment);
    move(column.qwkName[aka], area.qwkName, sizeof area.qwkName);
    move(&column.options[aka], &area.options, sizeof area.options);
    move(&column.status[aka], &area.status, sizeof area.status);
    move(&column.daysOld[aka], &area.daysOld, sizeof area.daysOld);
    move(&column.maxMessages[aka], &area.maxMessages, sizeof area.maxMessages);
    move(&column.templateGrouping[aka], &area.templateGrouping, sizeof area.templateGrouping);
    move(&column.attributes[aka], &area.bbsAttributes, sizeof area.bbsAttributes);
    move(&column.allGroups[aka], &area.allGroups, sizeof area.allGroups);
    move(&column.superBbsFlags[aka], &area.superBbsFlags, sizeof area.superBbsFlags);
    move(&column.aliases[aka], &area.aliases, sizeof area.aliases);
    move(&column.bbsGroup[aka], &area.bbsGroup, sizeof area.bbsGroup);
    move(column.altGroups[aka], area.altGroups, sizeof area.altGroups);
    move(&column.minimumAge[aka], &area.minimumAge, sizeof area.minimumAge);
    move(&column.daysReceived[aka], &area.daysReceived, sizeof area.daysReceived);
    move(&column.replyStatus[aka], &area.replyStatus, sizeof area.replyStatus);
    move(&column.readSecurity[aka], &area.readSecurity, sizeof area.readSecurity);
    move(&column.writeSecurity[aka], &area.writeSecurity, sizeof area.writeSecurity);
    move(&column.sysopSecurity[aka], &area.sysopSecurity, sizeof area.sysopSecurity);
    move(&column.templateSecurity[aka], &area.templateSecurity, sizeof area.templateSecurity);
    // Each flag set is followed by its not-flags, in the columns as in the record.
    move(&column.readFlags[aka], area.readFlags, sizeof(AccessFlags));
    move(&column.writeFlags[aka], area.writeFlags, sizeof(AccessFlags));
    move(&column.sysopFlags[aka], area.sysopFlags, sizeof(AccessFlags));
    // Only the flags are moved, as the record keeps no not-flags for the template.
    move(column.templateFlags[aka].flags, area.templateFlags, sizeof area.templateFlags);
}

}  // namespace

int editNetmailBoard(int akaIndex) {
    // An index outside the AKA table is reported as no change, before any column is touched.
    if (akaIndex < 0 || akaIndex >= MAX_AKAS) return 0;
    // Starts from an empty record, so nothing of the area edited before shows up in fields a
    // netmail board does not fill.
    areaEditBuffer = AreaRecord{};
    // The name serves as a heading only: 0 gives "Netmail Main" and 3 gives "Netmail AKA 3". It is
    // not moved back.
    if (akaIndex == 0) setFieldText(areaEditBuffer.tag, "Netmail Main");
    else std::snprintf(areaEditBuffer.tag, sizeof areaEditBuffer.tag, "Netmail AKA %u", static_cast<unsigned>(akaIndex));
    moveNetmailBoard(akaIndex, true);
    const int changed = runAreaForm(AREA_MODE_NETMAIL, false);
    // Changes config in memory only; the returned value tells the caller whether there is
    // something to save.
    moveNetmailBoard(akaIndex, false);
    return changed;
}

// Works on a copy in the edit buffer, since the form can edit nothing else, and stores it back
// whatever the result. As with the netmail boards, the file is not written here.
int editAreaDefaults() {
    areaEditBuffer = areaDefaults;
    const int changed = runAreaForm(AREA_MODE_DEFAULTS, false);
    areaDefaults = areaEditBuffer;
    return changed;
}
