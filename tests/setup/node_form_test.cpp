// The node form over a NodeRecord on the scripted console.
#include "setup/node_form.h"

#include <gtest/gtest.h>

#include "setup/ui/field_types.h"
#include "setup_ui/scripted_screen.h"
#include "shared/text_field.h"

namespace {

class NodeForm : public ScriptedScreen {};

// The null test must come first, as comparing a null label with a string_view would read through
// it. Callers here dereference the result directly, so the label has to exist in the form.
const MenuItem* itemLabelled(const Menu& menu, std::string_view label) {
    for (int i = 0; i < menu.count; ++i)
        if (menu.items[i].label != nullptr && menu.items[i].label == label) return &menu.items[i];
    return nullptr;
}

TEST_F(NodeForm, ShowsTheRecordAndEditsItInPlace) {
    config.akas[2].address = NodeAddress{2, 280, 3, 0};
    NodeRecord node{};
    node.address = {2, 280, 5, 0};
    node.flags = NODE_ACTIVE;
    node.compression = NODE_COMPRESSION_NONE;
    // useAka counts from 1, with 0 left for "Auto", so 3 selects akas[2], the address set above.
    node.useAka = 3;
    setFieldText(node.pktPath, "/var/spool/pkt/");
    auto form = createNodeForm(node, false);
    expectShown(" Node Manager ");
    expectShown("│ System       2:280/5");
    expectShown("│ Use AKA      2:280/3");
    expectShown("│ Compression  None");
    expectShown("══► Ignore");
    // Enter opens the item under the bar, the second Enter accepts the text and F10 leaves the
    // form with result 1. The keys are queued beforehand because runMenu consumes them in one
    // call.
    console.add(KEY_ENTER);
    console.add("Jim Hub");
    console.add(KEY_ENTER);
    console.add(KEY_F10);
    EXPECT_EQ(runMenu(*form, NODE_FORM_X, NODE_FORM_Y, nullptr, false), 1);
    EXPECT_EQ(fieldText(node.sysopName), "Jim Hub");
    EXPECT_EQ(fieldText(node.pktPath), "/var/spool/pkt/");

    // The AKAs offered: their addresses, or as not defined.
    const ChoiceList& akas = *static_cast<const ChoiceList*>(itemLabelled(*form, "Use AKA")->data);
    EXPECT_STREQ(akas.texts[0], "Auto");
    EXPECT_STREQ(akas.texts[1], "2:280/1");
    // Text n stands for akas[n - 1], while the label shows the index itself: text 2 is akas[1],
    // hence "AKA  1".
    EXPECT_STREQ(akas.texts[2], "AKA  1 (not defined)");
    EXPECT_STREQ(akas.texts[3], "2:280/3");
}

TEST_F(NodeForm, InAGlobalChangeTheAddressCannotBeChosen) {
    NodeRecord node{};
    // typeFlags is compared whole, without fieldType: in a global change FIELD_DISPLAY_ONLY stands
    // in place of the node type instead of being added to it.
    EXPECT_EQ(itemLabelled(*createNodeForm(node, false), "System")->typeFlags, FIELD_NODE);
    EXPECT_EQ(itemLabelled(*createNodeForm(node, true), "System")->typeFlags, FIELD_DISPLAY_ONLY);
}

// Packet path, e-mail address and a compression method exclude one another;
// the one set last wins.
TEST_F(NodeForm, TheFieldSetLastWinsOverTheFieldsItExcludes) {
    // The default 5 differs from both NODE_COMPRESSION_NONE and the method 1 used below, so a
    // result of 5 can only come from falling back to the default. That happens when the edit
    // leaves neither a packet path nor a method.
    config.defaultCompression = 5;
    struct Case {
        const char* what;
        const char* pktPath;
        const char* email;
        std::uint8_t compression;
        NodeRule edited;
        const char* wantPktPath;
        const char* wantEmail;
        std::uint8_t wantCompression;
    };
    const Case cases[] = {
        {"a packet path", "/pkt/", "a@b.c", 1, NodeRule::PktPath, "/pkt/", "", NODE_COMPRESSION_NONE},
        {"no packet path", "", "", NODE_COMPRESSION_NONE, NodeRule::PktPath, "", "", 5},
        {"an e-mail address", "/pkt/", "a@b.c", NODE_COMPRESSION_NONE, NodeRule::Email, "", "a@b.c", 5},
        {"a method", "/pkt/", "", 1, NodeRule::Compression, "", "", 1},
        {"no method", "/pkt/", "", NODE_COMPRESSION_NONE, NodeRule::Compression, "/pkt/", "", NODE_COMPRESSION_NONE},
    };
    for (const Case& c : cases) {
        NodeRecord node{};
        setFieldText(node.pktPath, c.pktPath);
        setFieldText(node.email, c.email);
        node.compression = c.compression;
        // The record already holds the new value when the rules run; the second argument only
        // tells which field was edited and so takes precedence. Clearing the method therefore
        // leaves an existing packet path alone.
        keepNodeRules(node, c.edited);
        EXPECT_EQ(fieldText(node.pktPath), c.wantPktPath) << c.what;
        EXPECT_EQ(fieldText(node.email), c.wantEmail) << c.what;
        EXPECT_EQ(node.compression, c.wantCompression) << c.what;
    }
}

TEST_F(NodeForm, SwitchingActiveOnStartsTheReferenceTimeAgain) {
    NodeRecord node{};
    // A reference time and a method that are not zero make both resets visible: switching Active
    // on clears the first, and entering a packet path sets the second to none.
    node.ref = 1234;
    node.compression = 1;
    auto form = createNodeForm(node, false);
    // A letter moves the bar to the next item starting with it, and Enter then opens or switches
    // that item.
    console.add('P');  // "PKT path"
    console.add(KEY_ENTER);
    console.add("/");
    console.add(KEY_ENTER);
    console.add('A');  // "Active", the next item with A
    console.add(KEY_ENTER);
    console.add(KEY_F10);
    EXPECT_EQ(runMenu(*form, NODE_FORM_X, NODE_FORM_Y, nullptr, false), 1);
    EXPECT_EQ(node.flags & NODE_ACTIVE, NODE_ACTIVE);
    // The braces make a plain copy, so EXPECT_EQ does not bind a reference to the record's own
    // field.
    EXPECT_EQ(std::uint32_t{node.ref}, 0u);
    EXPECT_EQ(fieldText(node.pktPath), "/");
    EXPECT_EQ(node.compression, NODE_COMPRESSION_NONE);
}

}  // namespace
