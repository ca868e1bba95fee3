/*
 * Builds the edit form for one node record and keeps the record consistent while it is edited.
 * createNodeForm points the menu items straight at the fields of the node, so an edit lands in the
 * record itself and no copy-back step exists. After an item is chosen, the form's hook asks
 * nodeRuleOf which rule the item falls under and keepNodeRules adjusts the dependent fields. The
 * choice lists and the groups call are shared by all forms and are re-aimed on each build, so they
 * serve the node of the latest form. runNodeForm builds a fresh form per call and runs, shows or
 * draws it by mode.
 */
#include "setup/node_form.h"

#include <cstdio>

#include "shared/config.h"
#include "shared/text_field.h"
#include "setup/node_global.h"
#include "setup/ui/field_types.h"

namespace {

constexpr const char* IGNORE_LABEL = "\xCD\xCD\x10 Ignore   ";
// One more than the AKAs, for the "Auto" row in front of them.
constexpr int AKA_CHOICES = 1 + MAX_AKAS;

// This list and the ones below have no target until createNodeForm sets it.
ChoiceList capabilityChoices{nullptr, {"Stone Age", "Type 2+"}, {CAPABILITY_STONE_AGE, CAPABILITY_TYPE_2PLUS}};
// Texts and values pair up by position, and the value is what gets stored, not the row. The two
// diverge after SQZ: UC2 is row 7 but stores 8, while Custom is row 10 and stores 7. A new method
// needs an entry in both lists and a higher item count in createNodeForm.
ChoiceList compressionChoices{
    nullptr,
    {"ARC", "ZIP", "LZH", "PAK", "ZOO", "ARJ", "SQZ", "UC2", "RAR", "JAR", "Custom", "None"},
    {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 7, NODE_COMPRESSION_NONE}};
ChoiceList attachChoices{nullptr,
                         {"None", "Hold", "Crash", "Hold/Direct", "Crash/Direct", "Direct"},
                         {ATTACH_NONE, ATTACH_HOLD, ATTACH_CRASH, ATTACH_HOLD_DIRECT, ATTACH_CRASH_DIRECT, ATTACH_DIRECT}};
ChoiceList akaChoices{};
char akaTexts[MAX_AKAS][32];
CallData groupsCall{};

// "Auto", then each AKA by its address, or as not defined.
void fillAkaChoices(NodeRecord& node) {
    akaChoices.target = &node.useAka;
    akaChoices.texts[0] = "Auto";
    akaChoices.values[0] = USE_AKA_AUTO;
    for (int n = 0; n < MAX_AKAS; ++n) {
        // A zone of 0 marks an AKA slot as unset. The slot still gets a row, so row numbers stay
        // tied to slot numbers.
        const NodeAddress& address = config.akas[n].address;
        if (address.zone != 0)
            std::snprintf(akaTexts[n], sizeof akaTexts[n], "%s", formatNodeAddress(address).c_str());
        else if (n == 0)
            std::snprintf(akaTexts[n], sizeof akaTexts[n], "Main (not defined)");
        else
            std::snprintf(akaTexts[n], sizeof akaTexts[n], "AKA %2u (not defined)", static_cast<unsigned>(n));
        akaChoices.texts[n + 1] = akaTexts[n];
        // Stored one higher than the slot, in step with the row: AKA 3 sits in row 4 and stores 4,
        // and the main address, slot 0, stores 1.
        akaChoices.values[n + 1] = static_cast<std::uint8_t>(n + 1);
    }
}

// The low byte of a 16-bit field, which its choices set.
std::uint8_t* lowByte(std::uint16_t& field) { return reinterpret_cast<std::uint8_t*>(&field); }

}  // namespace

// The form keeps pointers and a reference into `node`, so the record must outlive it and must not
// move, for instance through a vector that grows. Building a second form re-aims the shared lists,
// after which the choice items of the first one act on the second node.
std::unique_ptr<Menu> createNodeForm(NodeRecord& node, bool global) {
    // Only the first byte of the 16-bit field is a target; on a little-endian machine that is the
    // low one, and the high byte keeps its value.
    capabilityChoices.target = lowByte(node.capability);
    compressionChoices.target = &node.compression;
    attachChoices.target = lowByte(node.attachStatus);
    fillAkaChoices(node);
    groupsCall = groupSetCall(&node.groups);
    const std::uint16_t date = FIELD_DATE | FIELD_DISPLAY_ONLY;
    auto form = createMenu(" Node Manager ");
    Menu& m = *form;
    addMenuItem(m, FIELD_TEXT, "SysOp Name", 0, node.sysopName, 35, 0, "Name of the SysOp");
    addMenuItem(m, date, "Ref", 52, &node.ref, 0, 0, "");
    // A global change shows the address but does not let it be edited.
    addMenuItem(m, global ? FIELD_DISPLAY_ONLY : FIELD_NODE, "System", 0, &node.address, 0, 0, "Node number");
    addMenuItem(m, date, "LastRcvd", 47, &node.lastReceived, 0, 0, "Last time a message was received from this node");
    addMenuItem(m, FIELD_NODE, "Via system", 0, &node.viaSystem, 0, 0, "Address where to route mail for this node to");
    addMenuItem(m, date, "LastSent", 47, &node.lastSent, 0, 0, "Last time a message was sent to this node");
    addMenuItem(m, FIELD_CHOICE, "Use AKA", 0, &akaChoices, 0, AKA_CHOICES,
                "Which AKA should be used in PKT files for this node (NORMALLY USE AUTO)");
    addMenuItem(m, date, "New bundle", 45, &node.newBundle, 0, 0, "Last time a new bundle was created for this node");
    addMenuItem(m, FIELD_CALL_DATA, "Groups", 0, &groupsCall, 26, 0, "Groups of message areas available to a node");
    addMenuItem(m, date, "Last BCL", 47, &node.lastBcl, 0, 0, "Last time a BCL file was sent to this node");
    addMenuItem(m, FIELD_NUMBER, "Write level", 0, &node.writeLevel, 5, 32767,
                "Level should be >= than Write Level of an area in order to be allowed to write");
    addMenuItem(m, FIELD_CHOICE, "Capability   ", 22, &capabilityChoices, 0, 2,
                "Capability of the echomail processor used at the remote node");
    addMenuItem(m, FIELD_CHOICE, "Compression", 0, &compressionChoices, 0, 12, "Compression method used to create mailbundles");
    addMenuItem(m, FIELD_CHOICE, "Attach status", 22, &attachChoices, 0, 6, "Status of file attach messages");
    addMenuItem(m, FIELD_PATH | FIELD_UPPER, "PKT path", 0, node.pktPath, 52, 0,
                "Directory where uncompressed PKT files should be stored");
    addMenuItem(m, FIELD_EMAIL, "E-mail", 0, node.email, 52, 0, "E-mail address where mail bundles should be sent to");
    // The toggles all point at the same flags field and differ in the mask passed as the width,
    // which is also how nodeRuleOf tells this one from the rest.
    addMenuItem(m, FIELD_TOGGLE, "Active", 0, &node.flags, NODE_ACTIVE, 0,
                "Not Active means that a node will only receive echomail directed to SysOp Name");
    addMenuItem(m, FIELD_TOGGLE, "Forw.requests", 22, &node.flags, NODE_FORWARD_REQUESTS, 0,
                "Automatically send requests by this node for new areas to your uplinks");
    addMenuItem(m, FIELD_TOGGLE, "Rem.maint       ", 45, &node.flags, NODE_REMOTE_MAINT, 0,
                "If this node is allowed to perform remote maintenance");
    addMenuItem(m, FIELD_TOGGLE, "Notify", 0, &node.flags, NODE_NOTIFY, 0,
                "Send list of active areas to this node with the Mudrey Notify command");
    addMenuItem(m, FIELD_TOGGLE, "Allow rescan ", 22, &node.flags, NODE_ALLOW_RESCAN, 0,
                "If this node is allowed to use %RESCAN");
    addMenuItem(m, FIELD_TOGGLE, "Tiny SEEN-BYs   ", 45, &node.flags, NODE_TINY_SEENBY, 0,
                "Remove all SEEN-BYs except of your own downlinks (should normally NOT be used)");
    addMenuItem(m, FIELD_TOGGLE, "Pack netm.", 0, &node.flags, NODE_PACK_NETMAIL, 0, "Pack netmail direct for this node");
    addMenuItem(m, FIELD_TOGGLE, "Route point  ", 22, &node.flags, NODE_ROUTE_POINT, 0,
                "Reroute netmail for this point directed to a local AKA to the point number");
    addMenuItem(m, FIELD_TOGGLE, "Reformat date   ", 45, &node.flags, NODE_REFORMAT_DATE, 0,
                "Correct the format of dates in forwarded messages (should normally NOT be used)");
    addMenuItem(m, FIELD_DISPLAY_ONLY, nullptr, 0, nullptr, 0, 0, nullptr);
    addMenuItem(m, FIELD_NUMBER, "Auto BCL days   ", 45, &node.autoBclDays, 3, 999,
                "Interval in days between automatic BCL files");
    addMenuItem(m, FIELD_WORD, "AreaMgr pwd", 0, node.areaMgrPassword, 16, 0, "Password for AreaMgr requests");
    addMenuItem(m, FIELD_NUMBER, "AutoPassive days", 45, &node.autoPassiveDays, 4, 9999,
                "Max number of days between polls before auto-passive (1-9999, 0 = no max)");
    addMenuItem(m, FIELD_WORD | FIELD_UPPER, "Packet pwd", 0, node.packetPassword, 8, 0,
                "Password put in outgoing mail packets and required in incoming mail packets");
    addMenuItem(m, FIELD_TOGGLE, IGNORE_LABEL, 22, &node.flags, NODE_IGNORE_PASSWORD, 0,
                "Put password in outgoing packets but do not check incoming packets for it");
    addMenuItem(m, FIELD_NUMBER, "AutoPassive size", 45, &node.autoPassiveSize, 4, 9999,
                "Max size of mail bundle before auto-passive (1-9999, 0 = no max)");
    // Runs after the choice, so the rules see the new value. Items without a rule give nullopt and
    // change nothing else.
    form->afterChoose = [&node](const MenuItem& item) {
        if (const auto rule = nodeRuleOf(node, item)) keepNodeRules(node, *rule);
    };
    return form;
}

// `nodes` is used in global mode only. There `node` acts as the template: it is filled in first,
// then handed to changeNodesGlobally with the form that describes its fields.
int runNodeForm(int mode, NodeRecord& node, std::vector<NodeRecord>& nodes) {
    auto form = createNodeForm(node, mode == NODE_MODE_GLOBAL);
    switch (mode) {
    case NODE_MODE_EDIT: return runMenu(*form, NODE_FORM_X, NODE_FORM_Y, nullptr, false);
    case NODE_MODE_GLOBAL:
        runMenu(*form, NODE_FORM_X, NODE_FORM_Y, nullptr, true);
        return static_cast<int>(changeNodesGlobally(*form, node, nodes));
    case NODE_MODE_SHOW: return displayMenu(*form, NODE_FORM_X, NODE_FORM_Y);
    case NODE_MODE_REDRAW: drawMenu(*form, NODE_FORM_X, NODE_FORM_Y, false); return 0;
    }
    // An unknown mode has built the form, and so re-aimed the shared lists, but shows nothing.
    return 0;
}

// Keeps a PKT path, which goes with uncompressed mail, from standing beside a compression method
// or an e-mail address. The field just edited wins and the others give way. The writes go directly
// to the record, so one edit runs one case and does not set off another.
void keepNodeRules(NodeRecord& node, NodeRule edited) {
    const auto defaultMethod = static_cast<std::uint8_t>(config.defaultCompression);
    switch (edited) {
    case NodeRule::PktPath:
        // The earlier method is not remembered: with ZIP selected, entering a path sets None, and
        // clearing the path again brings the configured default, not ZIP.
        if (node.pktPath[0] != '\0') {
            node.compression = NODE_COMPRESSION_NONE;
            setFieldText(node.email, "");
        } else if (node.compression == NODE_COMPRESSION_NONE) {
            node.compression = defaultMethod;
        }
        break;
    case NodeRule::Email:
        // Clearing the address leaves the path and the method as they are.
        if (node.email[0] == '\0') break;
        setFieldText(node.pktPath, "");
        if (node.compression == NODE_COMPRESSION_NONE) node.compression = defaultMethod;
        break;
    case NodeRule::Compression:
        // Choosing None touches neither the path nor the address.
        if (node.compression != NODE_COMPRESSION_NONE) setFieldText(node.pktPath, "");
        break;
    case NodeRule::ActiveSwitched:
        // Tests the flag after the toggle, so the date is reset on switching on and kept on
        // switching off.
        if (node.flags & NODE_ACTIVE) node.ref = 0;
        break;
    }
}

// Recognises an item by the address it points at, not by its label, so relabelling or reordering
// the form is harmless.
std::optional<NodeRule> nodeRuleOf(const NodeRecord& node, const MenuItem& item) {
    if (item.data == node.pktPath) return NodeRule::PktPath;
    if (item.data == node.email) return NodeRule::Email;
    // The item points at the shared list instead of the field, so the target is checked too: it
    // must currently be aimed at this very node.
    if (item.data == &compressionChoices && compressionChoices.target == &node.compression) return NodeRule::Compression;
    if (item.data == &node.flags && item.width == NODE_ACTIVE) return NodeRule::ActiveSwitched;
    return std::nullopt;
}
