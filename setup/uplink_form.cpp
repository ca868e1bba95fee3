/*
 * Builds and runs the edit form of one uplink and keeps the fixed-width label that shows its
 * number and address. The form's items point straight into the record in config, so edits take
 * effect there as they are made. editUplink prepares the choice lists and the group picker, runs
 * the menu, then rebuilds the label from the address as it now stands.
 */
#include "setup/uplink_form.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "shared/address.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "setup/ui/field_types.h"
#include "setup/ui/menu.h"

char uplinkLabels[MAX_UPLINKS][UPLINK_LABEL_SIZE];

namespace {

constexpr int ADDRESS_TEXT_WIDTH = 23;

// The choice list holds only pointers, so the texts need storage that outlives originChoices. Each
// call rewrites them from the current AKAs.
char originTexts[MAX_AKAS][32];

// Zone 0 marks an address as not defined. AKA 0 then reads as the main one, and AKA 3 gives "AKA
// 3 (not defined)".
std::string akaText(int aka) {
    const NodeAddress& address = config.akas[aka].address;
    if (address.zone != 0) return formatNodeAddress(address);
    char text[32];
    if (aka == 0) return "Main (not defined)";
    std::snprintf(text, sizeof text, "AKA %2u (not defined)", static_cast<unsigned>(aka));
    return text;
}

// The stored value equals the position in the list. MAX_AKAS must not exceed CHOICE_MAX, the room
// in a ChoiceList.
ChoiceList originChoices(UplinkRecord& uplink) {
    ChoiceList list{&uplink.originAka, {}, {}};
    for (int aka = 0; aka < MAX_AKAS; ++aka) {
        std::snprintf(originTexts[aka], sizeof originTexts[aka], "%s", akaText(aka).c_str());
        list.texts[aka] = originTexts[aka];
        list.values[aka] = static_cast<std::uint8_t>(aka);
    }
    return list;
}

}  // namespace

void formatUplinkLabel(int index) {
    const NodeAddress& address = config.uplinks[index].address;
    const std::string text = address.zone != 0 ? formatNodeAddress(address) : std::string(ADDRESS_TEXT_WIDTH, ' ');
    char* label = uplinkLabels[index];
    std::snprintf(label, UPLINK_LABEL_SIZE, "%2u  %s", static_cast<unsigned>(index + 1), text.c_str());
    const std::size_t length = std::strlen(label);
    // snprintf leaves at most 27 characters, so the count cannot go below zero. An 11-character
    // label gets 16 blanks, which wipe any older text and the terminator.
    std::memset(label + length, ' ', UPLINK_LABEL_SIZE - 1 - length);
    label[UPLINK_LABEL_SIZE - 1] = '\0';
}

int editUplink(int index) {
    UplinkRecord& uplink = config.uplinks[index];
    // The menu items keep pointers to these locals, so they must live until runMenu returns.
    ChoiceList fileTypes{&uplink.areasFileType, {"Random", "<AREANAME> <DESCRIPTION>", "BCL"}, {0, 1, 2}};
    ChoiceList origins = originChoices(uplink);
    CallData groups = groupSetCall(&uplink.authorizedGroups);
    char title[16];
    std::snprintf(title, sizeof title, " Uplink %u ", static_cast<unsigned>(index + 1));
    auto form = createMenu(title);
    addMenuItem(*form, FIELD_NODE, "Uplink system", 0, &uplink.address, 0, 0, "Node number of the uplink");
    addMenuItem(*form, FIELD_WORD, "AreaFix program", 0, uplink.areaFixProgram, 8, 0,
                "Name of the program to which to send the request");
    addMenuItem(*form, FIELD_WORD, "AreaFix password", 0, uplink.areaFixPassword, 16, 0,
                "Password to put on the subject line");
    // This toggle and "Unconditional" share uplink.options; the width argument is the mask that
    // tells their bits apart.
    addMenuItem(*form, FIELD_TOGGLE, "Add '+' prefix", 0, &uplink.options, UPLINK_ADD_PLUS, 0,
                "If the AreaFix program requires a '+' prefix to connect an area");
    addMenuItem(*form, FIELD_CALL_DATA, "Authorized groups", 0, &groups, 26, 0,
                "The groups a requesting node must have access to");
    addMenuItem(*form, FIELD_TOGGLE, "Unconditional", 0, &uplink.options, UPLINK_UNCONDITIONAL, 0,
                "Forward all requests to this uplink if the node has access to a group");
    // The 3 is the number of choices filled in above; it must grow with the list, whose remaining
    // slots are null.
    addMenuItem(*form, FIELD_CHOICE, "Areas file type", 0, &fileTypes, 0, 3, "Type of areas file");
    addMenuItem(*form, FIELD_CONFIG_FILE | FIELD_UPPER, "Areas file name", 0, uplink.areasFileName, 12, 0,
                "File with list of areas available from this uplink");
    addMenuItem(*form, FIELD_CHOICE, "Origin address", 0, &origins, 0, MAX_AKAS,
                "The AKA that should be used as origin address for the uplink request messages");
    const int changed = runMenu(*form, 7, 8, nullptr, false);
    // Done even when nothing is reported as changed; the label always follows the record.
    formatUplinkLabel(index);
    return changed;
}
