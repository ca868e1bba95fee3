// The import converters and the area updates of the configuration program on
// any file: the input's first part picks the converter (its first byte) and
// the BBS program (its second) and answers the questions (the rest, a byte
// each: one of the letters offered, or Esc); its second part is the source
// file. The node has an area file with a Hudson and a JAM area, a node file
// and area defaults, which a converter adds to or replaces.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exchange/area_converters.h"
#include "exchange/area_updates.h"
#include "exchange/node_converters.h"
#include "fuzz_support.h"
#include "shared/area_record.h"
#include "shared/config.h"
#include "shared/log.h"
#include "shared/text_field.h"
#include "tools/lib/record_fixtures.h"

namespace {

// Answers from the input's bytes; when they run out, Esc.
class FuzzDialogs : public Dialogs {
public:
    FuzzDialogs(std::string_view answers, std::string source) : answers_(answers), source_(std::move(source)) {}

    void showMessage(std::string_view) override {}
    void showMessageLines(std::string_view, const std::vector<std::string>&) override {}
    int askYesNo(std::string_view, char defaultAnswer) override {
        return pick(std::string("YN") + defaultAnswer);
    }
    char askChoiceKey(std::string_view, std::string_view letters) override { return static_cast<char>(pick(letters)); }
    void showWorking() override {}
    std::string askFileName(std::string_view) override { return source_; }
    std::string askOutputFileName(std::string_view) override { return {}; }
    NodeAddress askNodeAddress(std::string_view, int, int, int) override { return {}; }

private:
    // A letter, or 0 (Esc) when the byte is past them or the bytes ran out.
    int pick(std::string_view letters) {
        if (answers_.empty()) return 0;
        const std::size_t choice = static_cast<unsigned char>(answers_[0]) % (letters.size() + 1);
        answers_.remove_prefix(1);
        return choice < letters.size() ? letters[choice] : 0;
    }
    std::string_view answers_;
    std::string source_;
};

using Converter = void (*)(Dialogs&);
constexpr Converter CONVERTERS[] = {
    importAreasBbs,     importFolderFd,      importTosScanAreas,        importGEchoAreas,
    importFastEchoAreas, importIMailAreas,   importTosScanNodes,        importGEchoNodes,
    importFastEchoNodes, importIMailNodes,   importRaAreaInfo,          importBackboneDescriptions,
};

void layOutNode() {
    clearScratchDirectory();
    AreaRecord hudson = makeAreaRecord("HUDSON.AREA", {{2, 280, 5, 0}, {2, 280, 6, 0}});
    hudson.hudsonBoard = 7;
    AreaRecord jam = makeAreaRecord("JAM.AREA", {{2, 280, 5, 0}});
    setPathField(jam.jamBase, scratchDirectory() + "jamarea");
    if (!writeAreaFile({hudson, jam}) || !writeNodeFile({makeNodeRecord({2, 280, 5, 0})}) ||
        !writeAreaDefaults(builtInAreaDefaults())) {
        std::fprintf(stderr, "cannot write the node's files in %s\n", scratchDirectory().c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        quietScreen();
        return true;
    }();
    (void)ready;
    const std::vector<std::string_view> parts = splitParts(data, size, 2);
    if (parts[0].size() < 2) return 0;
    config = ConfigRecord{};
    config.akas[0] = {{2, 280, 1, 0}, 0};
    config.maxExports = 64;
    config.bbsProgram = static_cast<std::uint16_t>(static_cast<unsigned char>(parts[0][1]) % (BBS_ELEBBS + 1));
    configDirectory = scratchDirectory();
    layOutNode();
    const std::string source = scratchDirectory() + "SOURCE";
    writeBytes(source, parts[1]);
    FuzzDialogs dialogs(parts[0].substr(2), source);
    CONVERTERS[static_cast<unsigned char>(parts[0][0]) % std::size(CONVERTERS)](dialogs);
    return 0;
}
