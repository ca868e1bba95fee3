/*
 * Typed text goes through one loop: keys edit an in-memory copy, filtered by the field's item
 * type, and Enter sends the whole copy to the check for that type. A check passes the text,
 * refuses it or sends the user back into the loop, and it may also rewrite the text, as the path
 * check does. The caller's buffer is written once, after the last check, so Esc leaves it
 * untouched. The checks of node masks and routing lines and the reading of addresses work without
 * the loop, on text alone.
 */
#include "setup/ui/field_editor.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/names.h"
#include "platform/process.h"
#include "shared/config.h"
#include "shared/pack_rule.h"
#include "shared/text_field.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/field_types.h"
#include "setup/ui/keys.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

// Cleared when an edit starts and set by checkJamName. It stays set for the rest of that edit,
// even if the name is then shortened.
bool jamNameQuestioned = false;

namespace {

constexpr std::uint8_t FIELD_FILL = 0xB0;

bool isPathType(std::uint16_t type) {
    return type == FIELD_PATH || type == FIELD_PATH_FILE || type == FIELD_JAM_BASE || type == FIELD_CONFIG_FILE;
}

// Both the general option and the item's own flag are needed. Together they admit blanks in paths
// and lift the limits on JAM base names.
bool longNamesAllowed(std::uint16_t typeFlags) {
    return (config.generalOptions & GEN_LONG_FILE_NAMES) && (typeFlags & FIELD_LONG_NAMES);
}

// The whole Key is compared, so an extended key, whose code lies above the low byte, is not
// mistaken for a letter.
bool isLetter(Key key) { return (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z'); }
bool isDigit(Key key) { return key >= '0' && key <= '9'; }

bool printableExcept(Key key, const char* refused) {
    // The range test comes first: it keeps extended keys from being cut down to a char, and key 0
    // from matching the NUL that ends `refused`. A blank (32) is outside the range and is let in
    // separately by fieldAccepts.
    return key >= 33 && key <= 126 && !std::strchr(refused, static_cast<char>(key));
}

// Whether the field takes a typed key.
bool fieldAccepts(std::uint16_t typeFlags, Key key) {
    const std::uint16_t type = fieldType(typeFlags);
    // Control codes are accepted before the type is looked at, so the flag works for whatever type
    // carries it. Keys that applyEditingKey handles do not get this far and cannot be stored as
    // text.
    if ((typeFlags & FIELD_CONTROL_CHARS) && (config.generalOptions & GEN_CONTROL_CODES) && key >= 1 && key <= 26 &&
        key != KEY_ENTER)
        return true;
    if ((isPathType(type) || type == FIELD_EMAIL) && key == ' ' && longNamesAllowed(typeFlags)) return true;
    switch (type) {
    case FIELD_TEXT: return key >= 32 && key <= 255;
    case FIELD_PACK_RULE: return key >= 32 && key <= 126;
    case FIELD_WORD: return key >= 33 && key <= 254;
    case FIELD_PATH: return printableExcept(key, "<>|+%*?");
    case FIELD_PATH_FILE:
    case FIELD_JAM_BASE: return printableExcept(key, "<>|+*?");
    // A typed '/' is taken, to be refused with a word on Enter.
    case FIELD_CONFIG_FILE: return printableExcept(key, "<>|+*?\\:");
    case FIELD_EMAIL: return printableExcept(key, "<>|+*?\\:");
    case FIELD_LETTERS: return isLetter(key);
    case FIELD_LETTERS_STAR: return isLetter(key) || key == '*';
    case FIELD_NUMBER:
    case FIELD_NUMBER_MIN1:
    case FIELD_LONG: return isDigit(key);
    case FIELD_NODE: return isDigit(key) || key == ':' || key == '/' || key == '.' || key == '-';
    }
    // A type without a case above takes no typed characters, though the editing keys still work on
    // its text.
    return false;
}

// Letters typed into an upper-case field are upper-cased; paths keep their case.
char typedChar(std::uint16_t typeFlags, Key key) {
    char c = static_cast<char>(key);
    if ((typeFlags & FIELD_UPPER) && !isPathType(fieldType(typeFlags)) && c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    return c;
}

// The state of one edit.
struct Edit {
    std::string text;
    // An index into `text` from 0 to its size, the size meaning just after the last character.
    // Code that shortens the text has to keep it in that range.
    std::size_t cursor = 0;
    // Kept when editing resumes after a question, since one Edit lasts for the whole call.
    bool insert = true;
    // While true, the first typed character replaces the old text; an editing key pressed first
    // keeps the text and turns this off.
    bool firstKeyClears = true;
    bool full = false;  // a character was typed that the field had no room for
};

// Blanks before the cursor are skipped first, then the word before them: in "ab cd " the cursor
// goes from 6 to 5, then to 3, the start of "cd".
void wordLeft(Edit& edit) {
    while (edit.cursor > 0 && edit.text[edit.cursor - 1] == ' ') --edit.cursor;
    while (edit.cursor > 0 && edit.text[edit.cursor - 1] != ' ') --edit.cursor;
}

// The mirror of wordLeft: the rest of the word, then the blanks, so it stops at the start of the
// next word or at the end of the text.
void wordRight(Edit& edit) {
    while (edit.cursor < edit.text.size() && edit.text[edit.cursor] != ' ') ++edit.cursor;
    while (edit.cursor < edit.text.size() && edit.text[edit.cursor] == ' ') ++edit.cursor;
}

// An editing key: true when it was one.
bool applyEditingKey(Edit& edit, Key key) {
    switch (key) {
    case KEY_CTRL_Y: edit.text.clear(); edit.cursor = 0; break;
    case KEY_HOME: edit.cursor = 0; break;
    case KEY_END: edit.cursor = edit.text.size(); break;
    case KEY_LEFT: if (edit.cursor > 0) --edit.cursor; break;
    case KEY_RIGHT: if (edit.cursor < edit.text.size()) ++edit.cursor; break;
    case KEY_CTRL_LEFT: wordLeft(edit); break;
    case KEY_CTRL_RIGHT: wordRight(edit); break;
    case KEY_INS: edit.insert = !edit.insert; break;
    case KEY_DEL: if (edit.cursor < edit.text.size()) edit.text.erase(edit.cursor, 1); break;
    case KEY_CTRL_END: edit.text.erase(edit.cursor); break;
    case KEY_BACKSPACE:
        // The cursor steps back before the erase, so the character removed is the one to its left
        // and the index stays valid.
        if (edit.cursor > 0) edit.text.erase(--edit.cursor, 1);
        break;
    // An ignored extended key returns here, before firstKeyClears is reset, so a stray function
    // key does not stop the next character from replacing the text. Other keys give false and go
    // on to fieldAccepts.
    default: return isExtendedKey(key);  // other extended keys are ignored
    }
    // Even a key that changed nothing, such as Left at column 0, counts as a wish to keep the
    // text.
    edit.firstKeyClears = false;
    return true;
}

void typeKey(Edit& edit, Key key, std::uint16_t typeFlags, std::size_t room) {
    if (edit.firstKeyClears) {
        edit.text.clear();
        edit.cursor = 0;
        edit.firstKeyClears = false;
    }
    const char c = typedChar(typeFlags, key);
    // Overtyping needs no room, but at the end of the text it appends like an insert. With room
    // for 3 and "abc", overtyping x at index 1 gives "axc", while inserting it leaves the text
    // alone and sets `full`.
    if (!edit.insert && edit.cursor < edit.text.size()) edit.text[edit.cursor++] = c;
    else if (edit.text.size() < room) edit.text.insert(edit.cursor++, 1, c);
    else edit.full = true;
}

// Passed stores the checked text, Failed puts the original text back, and both end the edit as
// Enter. EditAgain returns to the key loop with the text as the check left it.
enum class Check { Passed, Failed, EditAgain };

// A failed check: the question is asked below the field on `row` when it
// would hide the text there, and Y edits again (default Y).
Check askToEdit(std::string_view question, int row, char defaultAnswer = 'Y') {
    // N and Esc both count as giving up the text.
    return askYesNoClearOf(question, defaultAnswer, row) == 'Y' ? Check::EditAgain : Check::Failed;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::vector<std::string> words(std::string_view line) {
    // Extraction skips runs of white space, so no word is empty and callers may look at a word's
    // first character without a test.
    std::istringstream in{std::string(line)};
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

bool isLocalAka(std::string_view text) {
    const auto address = parseNodeAddressText(text);
    // Text that cannot be read as an address is not local.
    if (!address) return false;
    for (int i = 0; i < MAX_AKAS; ++i)
        if (isAkaDefined(i) && akaEntry(i).address == *address) return true;
    return false;
}

// Each prefix of the path that ends before a '/', outermost first, then the
// whole path.
bool createDirectories(const std::string& directory) {
    // The search starts at 1 so that the root does not give an empty prefix. "/a/b/" makes "/a",
    // then "/a/b", then the whole path.
    for (std::size_t at = directory.find('/', 1); at != std::string::npos; at = directory.find('/', at + 1))
        platform::makeDirectory(directory.substr(0, at));
    platform::makeDirectory(directory);
    // The results of the single steps are ignored, since parents often exist already; what counts
    // is whether the directory is there at the end.
    return platform::isDirectory(directory);
}

Check checkDirectory(const std::string& directory, std::uint16_t type, int row) {
    if (platform::isDirectory(directory)) return Check::Passed;
    // Creation defaults to N, so a hasty Enter on a mistyped path makes no directories. Declining
    // leads to the question whether to edit the text.
    if (askYesNoClearOf("Path not found. Create ?", 'N', row) == 'Y') {
        if (createDirectories(directory)) return Check::Passed;
        return askToEdit("Can't create subdirectory. Edit path ?", row);
    }
    return askToEdit(type == FIELD_PATH_FILE ? "Edit filename ?" : "Edit path ?", row);
}

Check checkJamName(std::string_view name, std::uint16_t typeFlags, int row) {
    if (longNamesAllowed(typeFlags)) return Check::Passed;
    // The name must come without an extension because the files of a JAM base add their own.
    if (name.find('.') != std::string_view::npos) return askToEdit("File name may not contain an extension. Edit filename ?", row);
    // Eight characters pass and nine are questioned. The flag is set for this question alone, not
    // for the one about an extension.
    if (name.size() > 8) {
        jamNameQuestioned = true;
        return askToEdit("File name longer than 8 characters. Edit filename ?", row);
    }
    return Check::Passed;
}

// A typed path as the mail processor finds it when a mailer starts it in
// another directory: "~" names the home directory (HOME) and "~user" that
// user's, a relative path starts at the current directory, and "." and ".."
// parts are resolved by name.
struct TypedPath {
    std::string absolute;
    std::string refusal;  // the question when there is no such home directory
};

TypedPath absoluteTypedPath(const std::string& typed) {
    std::string path = typed;
    if (path.starts_with('~')) {
        const std::size_t slash = path.find('/');
        // In "~bob/x" the slash is at 4, so three characters, "bob", are the user. In "~/x" it is
        // at 1, which gives an empty name and so HOME.
        const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        const std::optional<std::string> home =
            user.empty() ? platform::getEnvironment("HOME") : platform::userHomeDirectory(user);
        // An empty home is refused like a missing one; otherwise "~/x" would turn into "/x" at the
        // root.
        if (!home || home->empty())
            return {"", user.empty() ? "HOME not set. Edit path ?" : "No user named " + user + ". Edit path ?"};
        path = *home + (slash == std::string::npos ? "" : path.substr(slash));
    }
    // Normalising works on the text alone and does not follow links: "/a/./b/../c" becomes "/a/c"
    // whether or not "/a/b" exists.
    return {std::filesystem::path(platform::absolutePath(path)).lexically_normal().string(), ""};
}

// Paths are stored from the root, a directory with its final '/'; one that
// does not fit the field is refused and stays as typed to be mended.
Check checkPath(std::string& text, std::size_t room, std::uint16_t typeFlags, int row) {
    const std::uint16_t type = fieldType(typeFlags);
    // This has to come first, because all later steps look for '/' alone.
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.empty()) return Check::Passed;
    const TypedPath typed = absoluteTypedPath(text);
    if (!typed.refusal.empty()) return askToEdit(typed.refusal, row);
    std::string absolute = typed.absolute;
    // The final '/' is added before the length test so that it counts towards the room.
    if (type == FIELD_PATH && absolute.back() != '/') absolute += '/';
    if (absolute.size() > room) return askToEdit("Path too long. Edit path ?", row);
    // From here on the text is the absolute path, so a later question that leads back to editing
    // shows that form and not what was typed.
    text = absolute;
    const std::size_t slash = text.rfind('/');
    if (type == FIELD_JAM_BASE) {
        // The name is checked before the directory, so no directory is created for a name that is
        // then refused.
        const Check name = checkJamName(std::string_view(text).substr(slash + 1), typeFlags, row);
        if (name != Check::Passed) return name;
    }
    // For a file right under the root the slash is at 0, and one character is kept so that the
    // directory is "/" and not empty. "/mail/base" gives "/mail".
    const std::string directory = type == FIELD_PATH ? text : text.substr(0, slash == 0 ? 1 : slash);
    const Check found = checkDirectory(directory, type, row);
    if (found != Check::Passed) return found;
    // The parent exists, but the text itself names a directory, so there is no file name in it.
    if (type == FIELD_PATH_FILE && platform::isDirectory(text)) return askToEdit("Missing filename. Edit filename ?", row);
    return Check::Passed;
}

Check checkEmail(std::string_view text, int row) {
    if (text.empty()) return Check::Passed;
    const std::size_t at = text.find('@');
    // Exactly one '@' is required, with at least one character on either side; nothing else about
    // the address is tested.
    if (at == std::string_view::npos || at == 0 || at == text.size() - 1 || text.find('@', at + 1) != std::string_view::npos)
        return askToEdit("Illegal e-mail address. Edit ?", row);
    return Check::Passed;
}

// The checks of a field typed on screen row `row`; `full` when characters
// were typed past its room.
Check checkField(std::string& text, std::size_t room, std::uint16_t typeFlags, int row, bool full) {
    switch (fieldType(typeFlags)) {
    case FIELD_PACK_RULE: {
        if (text.empty()) return Check::Passed;
        // What was typed past the room is not in the rule: whatever the rest
        // reads as, it is not the rule the user typed.
        if (full) return askToEdit("The rule is longer than the field; shorten it. Edit ?", row);
        // The fault text is already worded as a question, so it can be put to the user as it is.
        const std::string fault = routingLineFault(text);
        return fault.empty() ? Check::Passed : askToEdit(fault, row);
    }
    case FIELD_PATH:
    case FIELD_PATH_FILE:
    case FIELD_JAM_BASE: return checkPath(text, room, typeFlags, row);
    case FIELD_EMAIL: return checkEmail(text, row);
    }
    // Types without a case pass, FIELD_CONFIG_FILE and the number types among them; for these the
    // key filter is all that the editor applies.
    return Check::Passed;
}

void trimTrailingBlanks(std::string& text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
}

// Reads a number of 1 to 5 digits up to 65535 at `at`.
bool readNumber(std::string_view text, std::size_t& at, std::uint16_t& value) {
    std::size_t start = at;
    unsigned long number = 0;
    // Stopping after five digits keeps the number below 100000, so it cannot overflow before the
    // range test.
    while (at < text.size() && isDigit(static_cast<unsigned char>(text[at])) && at - start < 5)
        number = number * 10 + static_cast<unsigned>(text[at++] - '0');
    // A sixth digit is refused rather than left for the next part: "123456" stops after 12345 with
    // a digit still waiting. "65536" fails on range. `value` is untouched on failure, but `at` may
    // have moved.
    if (at == start || number > 0xFFFF || (at < text.size() && isDigit(static_cast<unsigned char>(text[at]))))
        return false;
    value = static_cast<std::uint16_t>(number);
    return true;
}

// The whole text as numbers between the given separators, the last part
// (after `optionalLast`) optional: "/." reads "net/node[.point]".
bool readParts(std::string_view text, std::string_view separators, std::uint16_t* parts, bool leadingSeparator) {
    std::size_t at = 0;
    if (leadingSeparator) {
        if (text.empty() || text[0] != separators[0]) return false;
        at = 1;
        separators.remove_prefix(1);
    }
    // `parts` needs one more element than the separators left at this point. Parts read before a
    // failure stay written, so the contents count only when the result is true.
    if (!readNumber(text, at, parts[0])) return false;
    for (std::size_t i = 0; i < separators.size(); ++i) {
        // The text may end early only where the last part is due. With "/.", "20/12" passes and
        // leaves the point as the caller set it, while "20" fails because the node is missing.
        if (at == text.size()) return i == separators.size() - 1;
        if (text[at++] != separators[i] || !readNumber(text, at, parts[i + 1])) return false;
    }
    return at == text.size();
}

}  // namespace

int editTextField(char* buffer, int size, int x, int y, std::uint16_t typeFlags) {
    // One byte is kept for the NUL. `size` must be at least 1, or the subtraction wraps to a huge
    // room.
    const std::size_t room = static_cast<std::size_t>(size - 1);
    // The length is bounded by the room, so a buffer without a NUL is not read past its end. The
    // copy is what a refused text falls back to.
    const std::string original(buffer, strnlen(buffer, room));
    Edit edit;
    edit.text = original;
    edit.firstKeyClears = !(typeFlags & FIELD_KEEP_TEXT);
    jamNameQuestioned = false;
    for (;;) {
        // Edited again after a question, the text stays to be mended.
        edit.cursor = edit.text.size();
        Key key = 0;
        while (key != KEY_ENTER && key != KEY_ESC) {
            putTextPadded(edit.text, FIELD_FILL, size - 1, x, y, colourSet.editForeground, colourSet.editBackground, 7);
            setScreenCursor(x + static_cast<int>(edit.cursor), y, edit.insert ? Cursor::Insert : Cursor::Overtype);
            key = readKey();
            // Editing keys are tried before the type's filter, so in a field that takes control
            // codes they still edit. The `continue` tests the loop condition again, which is how
            // Enter and Esc leave the loop.
            if (key == KEY_ENTER || key == KEY_ESC || applyEditingKey(edit, key)) continue;
            if (fieldAccepts(typeFlags, key)) typeKey(edit, key, typeFlags, room);
        }
        setScreenCursor(0, 0, Cursor::Hidden);
        if (key == KEY_ESC) return KEY_ESC;
        // This comes before the checks so that a text of nothing but blanks counts as empty.
        // Leading blanks are kept.
        trimTrailingBlanks(edit.text);
        const Check check = checkField(edit.text, room, typeFlags, y, edit.full);
        if (check == Check::EditAgain) {
            // The next key must mend the text instead of clearing it, and `full` starts again so
            // that an earlier overflow does not condemn the shortened text.
            edit.firstKeyClears = false;
            edit.full = false;
            continue;
        }
        // A refused text leaves the field as it was.
        if (check == Check::Failed) edit.text = original;
        setFieldText(buffer, static_cast<std::size_t>(size), edit.text);
        return KEY_ENTER;
    }
}

std::uint16_t validateNodeMask(std::string_view mask, int& level, bool wildcards, bool hashAllowed) {
    // A lone '*' is good at any level and leaves `level` as it was.
    if (mask == "*") return 0;
    std::size_t at = 0;
    bool colon = false, slash = false, dot = false;
    if (!mask.empty() && mask[0] == '.') {
        // A mask that starts with '.' borrows everything up to the node from the masks before it,
        // so it needs level 3 or more and at least one character after the dot.
        if (level < 3 || mask.size() == 1) return NODE_MASK_INVALID;
        level = 3;
        dot = true;
        at = 1;
    }
    auto componentChar = [&](char c) {
        return isDigit(static_cast<unsigned char>(c)) || (wildcards && (c == '?' || c == '*')) || (hashAllowed && c == '#');
    };
    for (;;) {
        const std::size_t start = at;
        while (at < mask.size() && componentChar(mask[at])) {
            if (mask[at] == '*') return at == mask.size() - 1 && (level >= 1 || colon) ? 0 : NODE_MASK_INVALID;
            ++at;
        }
        if (at == start || at - start > 5) return NODE_MASK_INVALID;
        // Level 1 means a zone is known, 2 a net, 3 a node and 4 a point. In "2:5/10 11 .1" the
        // first mask ends at 3, "11" borrows zone and net and stays at 3, and ".1" borrows the
        // node and ends at 4.
        if (at == mask.size()) {
            if (dot) {
                if (level < 3) return NODE_MASK_INVALID;
                level = 4;
            } else {
                if (level < 2) return NODE_MASK_INVALID;
                level = 3;
            }
            return 0;
        }
        const char separator = mask[at++];
        if (at == mask.size()) return NODE_MASK_INVALID;
        // Separators must come in the order ':', '/', '.'. One may be left out at the front only
        // if `level` says that an earlier mask gave that part.
        if (separator == ':' && !colon && !slash && !dot) {
            colon = true;
            level = 1;
        } else if (separator == '/' && !slash && !dot && level >= 1) {
            slash = true;
            level = 2;
        } else if (separator == '.' && !dot && level >= 2) {
            dot = true;
            level = 3;
        } else {
            return NODE_MASK_INVALID;
        }
    }
}

std::string routingLineFault(std::string_view line) {
    // Upper-casing lets keywords and switches be typed in either case. The index `at` is shared by
    // the lambdas below and moves through the words once, from left to right.
    const std::vector<std::string> list = words(upper(line));
    std::size_t at = 0;
    auto isWord = [&](const char* word) { return at < list.size() && list[at] == word; };
    auto atSwitch = [&] { return at < list.size() && list[at][0] == '/'; };
    if (list.empty() || isWord("VIA") || isWord("EXCEPT")) return "Missing node in pack string. Edit ?";
    int level = 0;
    bool hash = false;
    auto masks = [&]() {
        for (; at < list.size() && !isWord("VIA") && !isWord("EXCEPT") && !atSwitch(); ++at) {
            if (validateNodeMask(list[at], level, true, true) != 0) return false;
            // A '#' in any of the masks is what later allows one in the VIA node.
            hash = hash || list[at].find('#') != std::string::npos;
        }
        return true;
    };
    if (!masks()) return "Bad node in pack string. Edit ?";
    if (isWord("EXCEPT")) {
        ++at;
        // The exceptions are a list of their own, so the first of them cannot borrow parts from
        // the masks before EXCEPT.
        level = 0;
        if (!masks() || isWord("EXCEPT")) return "Bad node in pack string. Edit ?";
    }
    if (isWord("VIA")) {
        ++at;
        level = 0;
        if (at == list.size()) return "Missing VIA node. Edit ?";
        if (list[at] != "HOST") {
            // With `level` back at 0 a bare node such as "10" is refused here.
            if (validateNodeMask(list[at], level, false, hash) != 0) return "Bad VIA node. Edit ?";
            if (isLocalAka(list[at])) return "VIA node is local AKA. Edit ?";
        }
        ++at;
    }
    for (; at < list.size(); ++at) {
        const std::string& word = list[at];
        // A switch is '/' and one letter, so "/CH" is a fault where "/C /H" is not. The first word
        // after the VIA node that is not a switch is reported here too.
        if (word.size() != 2 || word[0] != '/' || !std::strchr("CHILO", word[1])) return "Illegal switch. Edit ?";
    }
    // What passes here must pass the mail processor's own reading too.
    switch (packRuleFault(line)) {
    case PackRuleFault::None: return "";
    case PackRuleFault::Patterns: return "Bad node in pack string. Edit ?";
    case PackRuleFault::Via: return "Bad VIA node. Edit ?";
    case PackRuleFault::Switch: return "Illegal switch. Edit ?";
    }
    return "";
}

std::optional<NodeAddress> parseNodeAddress(std::string_view text, int akaIndex) {
    // A complete address is taken as it stands and needs no AKA.
    if (const auto full = parseNodeAddressText(text)) {
        // Zone 0 is no zone: such a text is no address.
        if (full->zone != 0) return *full;
        showMessage("Invalid node number");
        return std::nullopt;
    }
    // Empty text gives an all-zero address, which callers can tell from the nullopt of a faulty
    // one.
    if (text.empty()) return NodeAddress{};
    const int base = isAkaDefined(akaIndex) ? akaIndex : 0;
    if (!isAkaDefined(base)) {
        showMessage("Main AKA not defined \xCD\x10 No default zone/net/node available");
        return std::nullopt;
    }
    NodeAddress address = akaEntry(base).address;
    address.point = 0;
    std::uint16_t parts[3] = {0, 0, 0};
    // The three short forms are tried in turn. With an AKA of 2:5/10, "6/7" gives 2:6/7, "7.1"
    // gives 2:5/7.1 and ".3" gives 2:5/10.3.
    if (readParts(text, "/.", parts, false)) return NodeAddress{address.zone, parts[0], parts[1], parts[2]};
    // readParts does not touch an optional part that is absent, so the point must be 0 before a
    // bare node is read.
    parts[1] = 0;
    if (readParts(text, ".", parts, false)) return NodeAddress{address.zone, address.net, parts[0], parts[1]};
    if (readParts(text, ".", parts, true)) return NodeAddress{address.zone, address.net, address.node, parts[0]};
    showMessage("Invalid node number");
    return std::nullopt;
}
