// Lays out a demo node in the directory given on the command line: its
// configuration, two links, three areas (a Hudson board, a JAM base and a
// pass-through area) and the directories a run needs.
#include <cstdio>
#include <string>

#include "platform/names.h"
#include "shared/config.h"
#include "shared/config_tables.h"
#include "shared/text_field.h"
#include "tools/lib/node_layout.h"
#include "tools/lib/record_fixtures.h"

namespace {

const NodeAddress DEMO_NODE{2, 5020, 999, 0};
const NodeAddress DEMO_LINKS[] = {{2, 5020, 1, 0}, {2, 5020, 2, 0}};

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
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_node <directory>\n");
        return 2;
    }
    std::string root = argv[1];
    if (root.empty() || root[0] != '/') root = platform::currentDirectory() + root;
    if (root.back() != '/') root += '/';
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
