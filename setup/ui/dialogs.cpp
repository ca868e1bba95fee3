/*
 * Asks the user short questions and shows short messages in windows over the screen, and builds on
 * them the prompts for files, addresses and the clean-up after an area is deleted. Each prompt
 * opens its window, reads keys until it has an answer and closes the window before returning or
 * asking anything further. A prompt that is left with Esc returns a value the caller can test,
 * such as an empty name or address. The deleting functions ask first and then act on the disk at
 * once.
 */
#include "setup/ui/dialogs.h"

#include <algorithm>
#include <cstdio>

#include "platform/names.h"
#include "shared/config.h"
#include "setup/ui/field_editor.h"
#include "setup/ui/field_types.h"
#include "setup/ui/keys.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

namespace {

// The longest text a centred box holds.
constexpr std::size_t BOX_TEXT_MAX = 72;

char upperKey(Key key) {
    return key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : static_cast<char>(key);
}

// A centred box for the text on rows y1 to y2; the column of its text, or
// -1 when it cannot open.
int openCentredBox(std::string_view& text, int y1, int y2) {
    // The caller's text is cut too, so what it prints fits the box.
    if (text.size() > BOX_TEXT_MAX) text = text.substr(0, BOX_TEXT_MAX);
    const int length = static_cast<int>(text.size());
    // A text of 20 gives n 28: the frame is on columns 28 and 51 and the text runs from 30 to 49.
    // At the full 72 the box spans columns 2 to 77.
    const int n = (76 - length) / 2;
    if (openWindow("", n, y1, length + n + 3, y2) != 0) return -1;
    return n + 2;
}

// A question box: its frame, a blank row, the question, the answer keys, a
// blank row and the frame; its shadow takes one row more.
constexpr int QUESTION_BOX_ROWS = 6;
constexpr int QUESTION_BOX_TOP = 9;

// The first row of a question box that leaves `keptRow` in view: the usual
// place, or just below that row when the box would cover it there.
int questionBoxTop(int keptRow) {
    // The usual box takes rows 9 to 14 and its shadow row 15. A kept row 12 moves the top to 13;
    // the lowest covered row, 15, moves it to 16, with the shadow on row 22, still on the screen.
    // A kept row of -1 is never covered.
    const bool covered = keptRow >= QUESTION_BOX_TOP && keptRow <= QUESTION_BOX_TOP + QUESTION_BOX_ROWS;
    return covered ? keptRow + 1 : QUESTION_BOX_TOP;
}

// The system's own files, which no listing or export may overwrite.
bool isSystemFile(std::string_view name) {
    static const char* const NAMES[] = {"ZARVO.CFG", "ZARVO.AR",  "ZARVO.ARD", "ZARVO.NOD", "ZARVO.PCK",
                                        "ZARVO.LOC", "ZARVO.BDE", "ZARVO.LOG", "ZARVO.DUP", "ZARVO32.DUP"};
    // Only whole names match, in any case: "zarvo.log" does, "zarvo.log.bak" does not.
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const char* system : NAMES)
        if (upper == system) return true;
    return false;
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // A path that ends in a slash gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool holdsNoFile(const std::string& directory) {
    using platform::ATTR_HIDDEN;
    using platform::ATTR_SYSTEM;
    // Hidden and system files are asked for as well, so that one of them keeps a directory from
    // looking empty.
    return platform::findFiles(directory, "*", ATTR_HIDDEN | ATTR_SYSTEM).empty();
}

// Ends in no '/' (except the root itself).
std::string withoutFinalSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

void showMessage(std::string_view text) { showMessageLines("", {std::string(text)}); }

void showMessageLines(std::string_view title, const std::vector<std::string>& lines) {
    // Wipes the bottom row, where showWorking puts its text.
    fillScreenRect(' ', 0, 24, SCREEN_COLS - 1, 24, 0, 0, 7);
    std::size_t width = 0;
    for (const std::string& line : lines) width = std::max(width, std::min(line.size(), BOX_TEXT_MAX));
    // A blank row above and below the text, which stays centred on row 11.
    const int rows = static_cast<int>(lines.size());
    // One line gives a box on rows 9 to 13 with the text on 11; three lines give rows 8 to 14 with
    // the text on 10 to 12.
    const int top = 9 - rows / 2;
    const int x = (76 - static_cast<int>(width)) / 2;
    // Without a window the message is dropped and no key is awaited.
    if (openWindow(title, x, top, static_cast<int>(width) + x + 3, top + rows + 3) != 0) return;
    for (int row = 0; row < rows; ++row)
        putString(std::string_view(lines[row]).substr(0, width), x + 2, top + 2 + row, colourSet.label,
                  colourSet.windowBackground, 7);
    readKey();
    closeWindow();
}

int askYesNo(std::string_view prompt, char defaultAnswer) { return askYesNoClearOf(prompt, defaultAnswer, -1); }

// Returns 'Y', 'N' or KEY_ESC, so a caller can tell Esc from a no; one that only compares with 'Y'
// treats both alike. When the box cannot open, the default is returned unasked.
int askYesNoClearOf(std::string_view prompt, char defaultAnswer, int keptRow) {
    const int top = questionBoxTop(keptRow);
    const int x = openCentredBox(prompt, top, top + QUESTION_BOX_ROWS - 1);
    if (x < 0) return defaultAnswer;
    putString(prompt, x, top + 2, colourSet.messageText, colourSet.windowBackground, 15);
    // The capital letter is the answer Enter gives.
    putString(defaultAnswer == 'Y' ? "[Y/n]" : "[y/N]", 37, top + 3, colourSet.messageText, colourSet.windowBackground,
              15);
    int answer = 0;
    while (answer == 0) {
        const Key key = readKey();
        if (key == KEY_ENTER) answer = defaultAnswer;
        else if (key == KEY_ESC) answer = KEY_ESC;
        else if (upperKey(key) == 'Y' || upperKey(key) == 'N') answer = upperKey(key);
    }
    closeWindow();
    return answer;
}

// `letters` must be capitals, since the key is made one before the search. Esc, an extended key or
// a box that cannot open gives 0; other keys not in `letters` are ignored.
char askChoiceKey(std::string_view prompt, std::string_view letters) {
    const int x = openCentredBox(prompt, 9, 13);
    if (x < 0) return 0;
    putString(prompt, x, 11, colourSet.messageText, colourSet.windowBackground, 15);
    char answer = 0;
    for (;;) {
        const Key key = readKey();
        if (key == KEY_ESC || isExtendedKey(key)) break;
        if (letters.find(upperKey(key)) != std::string_view::npos) {
            answer = upperKey(key);
            break;
        }
    }
    closeWindow();
    return answer;
}

// Opens no window and waits for nothing; the text stays until something else is drawn on the
// bottom row.
void showWorking() { putTextPadded("Working...", ' ', SCREEN_COLS, 0, 24, 12, 8, 135); }

std::string askFileName(std::string_view title) {
    static char name[64];
    // The buffer outlives the call, so it is emptied here for the field to start blank.
    name[0] = '\0';
    if (openWindow(title, 6, 12, 72, 14) != 0) return "";
    const int key = editTextField(name, sizeof name, 8, 13, FIELD_PATH_FILE | FIELD_UPPER);
    closeWindow();
    if (key != KEY_ENTER) return "";
    // A name that does not exist yet is accepted, so a caller that wants to read must check for
    // itself.
    const platform::EntryType type = platform::entryType(name);
    if (type == platform::EntryType::Other) {
        showMessage("Can't read from or write to a device");
        return "";
    }
    return name;
}

std::string askOutputFileName(std::string_view title) {
    std::string name = askFileName(title);
    if (name.empty()) return name;
    // Only the last part of the path is compared, so these names are refused in every directory.
    if (isSystemFile(baseName(name))) {
        showMessage("Can't write to Zarvo system files");
        return "";
    }
    // The default is no: Enter or Esc leaves the existing file alone.
    if (platform::entryType(name) != platform::EntryType::Missing &&
        askYesNo("File already exists. Overwrite ?", 'N') != 'Y')
        return "";
    return name;
}

NodeAddress askNodeAddress(std::string_view title, int x, int y, int akaIndex) {
    // Up to 23 characters and the NUL; the field starts at x + 2 and so ends one blank before the
    // frame at x + 26.
    char text[24] = "";
    if (openWindow(title, x, y, x + 26, y + 2) != 0) return {};
    const int key = editTextField(text, sizeof text, x + 2, y + 1, FIELD_NODE);
    closeWindow();
    if (key != KEY_ENTER || text[0] == '\0') return {};
    // Text that is no address gives the same default address as Esc, so the caller cannot tell
    // them apart.
    return parseNodeAddress(text, akaIndex).value_or(NodeAddress{});
}

void showChangedCount(unsigned changed, unsigned selected) {
    char text[64];
    std::snprintf(text, sizeof text, "%u of %u selected records changed", changed, selected);
    showMessage(text);
}

void deleteJamBaseFiles(const std::string& base) {
    if (base.empty()) return;
    const std::size_t slash = base.rfind('/');
    // "mail/jam/area" gives "mail/jam", "/area" gives the root and a bare "area" the current
    // directory.
    const std::string directory = slash == std::string::npos ? "." : base.substr(0, slash == 0 ? 1 : slash);
    // Without any file of the base there is nothing to ask about, and its directory is left alone
    // too.
    if (platform::findFiles(directory, baseName(base) + ".J*").empty()) return;
    if (askYesNo("Delete JAM files of this area ?", 'Y') != 'Y') return;
    for (const char* extension : {".JDX", ".JHR", ".JDT", ".JLR"})
        platform::removeFile(platform::resolveName(directory + "/", baseName(base) + extension));
    // Comes after the files, as a directory that still holds one is not taken. A base without a
    // directory part stops here, so the current directory is not offered.
    if (slash != std::string::npos) deleteEmptyPath(directory);
}

// Removes the directory and then its parents one by one, as long as each holds no file. It ends at
// the root, at the configuration directory or after the first part of a relative path: "a/b" can
// lose "a/b" and then "a".
void deleteEmptyPath(std::string directory) {
    directory = withoutFinalSlash(directory);
    const std::string configHome = withoutFinalSlash(configDirectory);
    bool asked = false;
    while (!directory.empty() && directory != "/" && platform::isDirectory(directory) && holdsNoFile(directory) &&
           !(!configHome.empty() && platform::sameFile(directory, configHome))) {
        // Asked once; a yes covers the parents as well.
        if (!asked && askYesNo("Delete empty path ?", 'Y') != 'Y') return;
        asked = true;
        // A directory that still holds others stays, and so do its parents.
        if (!platform::removeDirectory(directory)) return;
        const std::size_t slash = directory.rfind('/');
        if (slash == std::string::npos || slash == 0) return;
        directory.erase(slash);
    }
}
