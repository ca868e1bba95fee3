// The configuration program's editors on their own, for driving them in a
// real terminal: the configuration directory is $ZARVO (ZARVO.CFG is read
// when it is there) and the editor named on the command line runs until the
// user leaves it.
//
//   editors_demo pack|nodes
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/names.h"
#include "shared/config.h"
#include "setup/node_manager.h"
#include "setup/pack_editor.h"
#include "setup/ui/screen.h"

int main(int argc, char** argv) {
    const std::string_view editor = argc == 2 ? argv[1] : "";
    if (editor != "pack" && editor != "nodes") {
        std::fprintf(stderr, "usage: editors_demo pack|nodes\n");
        return 2;
    }
    configDirectory = findConfigDirectory(argv[0]);
    const std::string configFile = platform::resolveName(configDirectory, CONFIG_FILE_NAME);
    if (platform::fileExists(configFile) && !readConfigFile(configFile, config)) {
        std::fprintf(stderr, "cannot read %s\n", configFile.c_str());
        return 1;
    }
    const std::string refusal = initScreen(0);
    if (!refusal.empty()) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        return 1;
    }
    const bool changed = editor == "pack" ? runPackManagerEditor() : runNodeManager();
    restoreScreen(5);
    std::printf("%s\n", changed ? "changed" : "unchanged");
    return 0;
}
