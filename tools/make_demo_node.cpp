// Lays out a demo node in the directory given on the command line.
#include <cstdio>
#include <string>

#include "platform/names.h"
#include "tools/lib/node_layout.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_node <directory>\n");
        return 2;
    }
    std::string root = argv[1];
    if (root.empty() || root[0] != '/') root = platform::currentDirectory() + root;
    if (root.back() != '/') root += '/';
    NodeLayout layout{root};
    if (!writeNode(layout, makeNodeConfig(layout, NodeAddress{2, 5020, 999, 0}))) {
        std::fprintf(stderr, "make_demo_node: cannot lay out %s\n", root.c_str());
        return 1;
    }
    std::printf("Demo node 2:5020/999 laid out in %s\n", root.c_str());
    return 0;
}
