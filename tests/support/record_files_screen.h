// The configuration program's editors on the scripted console over a
// temporary configuration directory, where the tests build ZARVO.NOD and
// ZARVO.AR (export lists of 64 slots) and read back what the keys left.
#pragma once

#include <string>
#include <vector>

#include "shared/area_record.h"
#include "shared/config.h"
#include "setup_ui/scripted_screen.h"
#include "support/temp_dir.h"

class RecordFilesScreen : public ScriptedScreen {
protected:
    void SetUp() override {
        ScriptedScreen::SetUp();
        config.maxExports = 64;
        savedDirectory = configDirectory;
        configDirectory = dir.path();
    }
    void TearDown() override {
        configDirectory = savedDirectory;
        ScriptedScreen::TearDown();
    }

    // The addresses of an area's export list, in order.
    static std::vector<NodeAddress> links(const AreaRecord& area) {
        std::vector<NodeAddress> list;
        for (unsigned i = 0; i < exportCount(area, config.maxExports); ++i) list.push_back(area.exports[i].address);
        return list;
    }

    TempDir dir;
    std::string savedDirectory;
};
