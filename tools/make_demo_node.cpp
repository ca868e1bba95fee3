// Lays out a demo node in the directory given on the command line: its
// configuration, two links, three areas (a Hudson board, a JAM base and a
// pass-through area) and the directories a run needs. A directory that
// already holds a node is left as it is.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/names.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/text_field.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/record_fixtures.h"
#include "tools/lib/tool_arguments.h"

namespace {

const NodeAddress DEMO_NODE{2, 5020, 999, 0};
const NodeAddress DEMO_LINKS[] = {{2, 5020, 1, 0}, {2, 5020, 2, 0}};

constexpr std::string_view USAGE =
    "usage: make_demo_node <directory>\n"
    "Lays out the demo node 2:5020/999, linked to 2:5020/1 and 2:5020/2, in\n"
    "<directory> (made when missing): ZARVO.CFG, ZARVO.NOD, ZARVO.AR and the\n"
    "directories a run needs. A directory that already holds a node is left alone.\n";

// The configuration, area or node file of a node already there, or empty.
std::string existingNodeFile(const std::string& root) {
    for (const char* name : {CONFIG_FILE_NAME, "ZARVO.NOD", "ZARVO.AR", "ZARVO.ARD"}) {
        std::string path = platform::resolveName(root, name);
        if (platform::entryType(path) != platform::EntryType::Missing) return path;
    }
    return {};
}

bool writeAreasAndNodes(const NodeLayout& layout) {
    const std::string jamDirectory = layout.root + "jam/";
    if (!platform::isDirectory(jamDirectory) && !platform::makeDirectory(jamDirectory)) return false;
    AreaRecord hudson = makeAreaRecord("DEMO.HUDSON", {DEMO_LINKS[0], DEMO_LINKS[1]});
    hudson.hudsonBoard = 1;
    AreaRecord jam = makeAreaRecord("DEMO.JAM", {DEMO_LINKS[0], DEMO_LINKS[1]});
    setFieldText(jam.jamBase, jamDirectory + "demojam");
    AreaRecord pass = makeAreaRecord("DEMO.PASS", {DEMO_LINKS[0], DEMO_LINKS[1]});
    return writeNodeFile({makeNodeRecord(DEMO_LINKS[0]), makeNodeRecord(DEMO_LINKS[1])}) &&
           writeAreaFile({hudson, jam, pass});
}

}  // namespace

int main(int argc, char** argv) {
    if (std::optional<int> exitCode = refuseArguments(argc, argv, USAGE)) return *exitCode;
    std::string root = argv[1];
    if (root[0] != '/') root = platform::currentDirectory() + root;
    if (root.back() != '/') root += '/';
    if (std::string existing = existingNodeFile(root); !existing.empty()) {
        std::fprintf(stderr, "make_demo_node: %s holds a node already (%s); nothing changed\n", root.c_str(),
                     existing.c_str());
        return 1;
    }
    NodeLayout layout{root};
    ConfigRecord record = makeNodeConfig(layout, DEMO_NODE);
    record.badBoard = 3;
    record.dupBoard = 4;
    // Bundles for the links are zip files (made by the new configuration's
    // zip line) announced in Binkley-style flow files, as binkd expects them.
    record.mailerType = MAILER_BINKLEY;
    record.defaultCompression = ARCHIVE_ZIP;
    setFieldText(record.tossSummaryFile, root + "summary.log");
    config = record;
    config.maxExports = 64;
    configDirectory = root;
    if (!writeNode(layout, record) || !writeAreasAndNodes(layout)) {
        std::fprintf(stderr, "make_demo_node: cannot lay out %s\n", root.c_str());
        return 1;
    }
    std::printf("Demo node 2:5020/999 laid out in %s, linked to 2:5020/1 and 2:5020/2\n", root.c_str());
    return 0;
}
