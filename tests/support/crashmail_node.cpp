/*
 * Sets up a CrashMail node under one root directory, runs its tosser and reads back the log and
 * the stored messages. The constructor creates the directories and writes the settings file, which
 * toss() then passes to the program. Paths are joined by plain concatenation, so the root must end
 * in '/'.
 */
#include "support/crashmail_node.h"

#include <filesystem>

#include "platform/file.h"
#include "platform/names.h"

CrashmailNode::CrashmailNode(const std::string& root, const CrashmailSetup& setup)
    : root_(root), jam_(setup.jamAreas) {
    for (const char* sub : {"in", "out", "tmp", "pkt", "netmail", "bad", "areas"})
        std::filesystem::create_directories(root_ + sub);
    // The main link comes first, then the others, separated by spaces: this is the list for the
    // EXPORT line of each exported area.
    std::string exports = setup.link;
    for (const std::string& node : setup.exports) exports += " " + node;
    std::string prefs = "SYSOP \"Test Sysop\"\n"
                        "LOGFILE \"" + root_ + "crashmail.log\"\n"
                        "LOGLEVEL 6\n"
                        "DUPEFILE \"" + root_ + "dupes\" " + std::to_string(setup.dupeEntries) + "\n"
                        "DUPEMODE " + setup.dupeMode + "\n"
                        "DEFAULTZONE 2\n"
                        "INBOUND \"" + root_ + "in\"\n"
                        "OUTBOUND \"" + root_ + "out\"\n"
                        "TEMPDIR \"" + root_ + "tmp\"\n"
                        "CREATEPKTDIR \"" + root_ + "tmp\"\n"
                        "PACKETDIR \"" + root_ + "pkt\"\n"
                        "STATSFILE \"" + root_ + "stats\"\n"
                        "IMPORTSEENBY\n"
                        "PACKER \"ZIP\" \"zip -j -q %a %f\" \"unzip -j -o -qq %a\" \"PK\"\n"
                        "AKA " + setup.aka + "\n"
                        "NODE " + setup.link + " \"\" \"" + setup.linkPassword + "\"\n";
    // A password turns on AreaFix. These lines must directly follow the NODE line of the main
    // link, since AREAFIXINFO belongs to the node before it. The route pattern matches every
    // address, so netmail goes to that link.
    const bool areafix = !setup.areafixPassword.empty();
    if (areafix)
        prefs += "AREAFIXINFO \"" + setup.areafixPassword + "\" \"A\" \"\" \"\"\n"
                 "AREAFIXNAME \"AreaFix\"\n"
                 "ROUTE \"*:*/*.*\" \"" + setup.link + "\" " + setup.aka + "\n";
    for (const std::string& aka : setup.otherAkas) prefs += "AKA " + aka + "\n";
    for (const std::string& node : setup.exports) prefs += "NODE " + node + " \"" + setup.exportPacker + "\" \"\"\n";
    prefs += "NETMAIL \"NETMAIL\" " + setup.aka + " MSG \"" + root_ + "netmail\"\n"
             "AREA \"BAD\" " + setup.aka + " MSG \"" + root_ + "bad\"\n";
    // The EXPORT and GROUP lines belong to the AREA line above them, so the order matters. A MSG
    // area is a directory and is created here; a JAM area is a base name for files in the areas
    // directory.
    auto addArea = [&](const std::string& tag, const std::string& exportLine) {
        if (!jam_) std::filesystem::create_directories(area(tag));
        prefs += "AREA \"" + tag + "\" " + setup.aka + (jam_ ? " JAM \"" : " MSG \"") + area(tag) + "\"\n";
        if (!exportLine.empty()) prefs += "EXPORT " + exportLine + "\n";
        if (areafix) prefs += "GROUP A\n";
    };
    for (const std::string& tag : setup.areas) addArea(tag, exports);
    // Offered areas have no EXPORT line, so they start without links.
    for (const std::string& tag : setup.offeredAreas) addArea(tag, "");
    platform::writeFileAtomically(root_ + "crashmail.prefs", prefs.data(), prefs.size());
}

// With the root /t/ and the tag X, a JAM area is /t/areas/X and a MSG area /t/areas/X/.
std::string CrashmailNode::area(const std::string& tag) const {
    return root_ + "areas/" + tag + (jam_ ? "" : "/");
}

ProgramResult CrashmailNode::toss(const std::vector<std::pair<std::string, std::string>>& environment) const {
    return runCaptured({findProgram("crashmail"), "TOSS", "SETTINGS", root_ + "crashmail.prefs"}, environment);
}

std::string CrashmailNode::log() const {
    std::string text;
    platform::readWholeFile(root_ + "crashmail.log", text);
    return text;
}

// The directory must end in '/', as the file names are appended to it directly.
std::map<std::string, std::string> storedMessages(const std::string& directory) {
    std::map<std::string, std::string> texts;
    for (const platform::DirEntry& entry : platform::findFiles(directory, "*.msg")) {
        std::string bytes;
        // The text follows a 190-byte header and ends at the first NUL, so a NUL at offset 250
        // gives 60 characters. Without a NUL the rest of the file is taken. Files that cannot be
        // read or hold no more than the header are left out of the map.
        if (platform::readWholeFile(directory + entry.name, bytes) && bytes.size() > 190)
            texts[entry.name] = bytes.substr(190, bytes.find('\0', 190) - 190);
    }
    return texts;
}
