#include "setup/kelpin.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "exchange/auto_export.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/locks.h"
#include "platform/names.h"
#include "platform/process.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/record_file.h"
#include "shared/services.h"
#include "shared/stopped_run_files.h"
#include "shared/text_field.h"
#include "setup/config_files.h"
#include "setup/editor_calls.h"
#include "setup/key_line.h"
#include "setup/menus.h"
#include "setup/ui/dialogs.h"
#include "setup/ui/menu.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

namespace {

constexpr const char* TITLE = "Kelpin/2 1.60";
constexpr const char* PROMPT_PREFIX = "Enter the command \"EXIT\" to return to Kelpin.$_";
constexpr std::size_t LONGEST_KEPT_PROMPT = 64;
constexpr int LOCK_RETRY_MS = 2000;
constexpr int YELLOW = 14, RED = 4, BLUE = 1, WHITE = 15, LIGHT_GREY = 7;
constexpr int EXIT_NO_MEMORY = 1;
// ZARVO.CFG is there but cannot be read, is damaged or of a revision not
// taken, and is left as it is; or the run lock could not be had. The mail
// processor and the maintenance program end on a configuration or lock
// error with this code too.
constexpr int EXIT_CONFIG_REFUSED = 4;
// The user left after the changes could not be written.
constexpr int EXIT_NOT_SAVED = 3;
constexpr ColourSet START_COLOURS{4, 14, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 7, 0x21};
constexpr int WINTER = 1;

int openPlainly(const std::string& path, unsigned flags, unsigned mode) { return platform::openFile(path, flags, mode); }
void logNothing(std::string_view, std::uint16_t, unsigned) {}
void reportInBox(std::string_view text) { showMessage(text); }
void sleepOneMs(int) { platform::sleepMs(1); }

void installServices() {
    services = ProgramServices{openPlainly, logNothing, reportInBox, sleepOneMs};
    allowSmallerRecords = 1;
    refuseUncountedRecords = true;
    removeUnwrittenNewFiles = true;
}

// The prompt of the shell that Alt-Z starts.
void setShellPrompt() {
    const auto current = platform::getEnvironment("PROMPT");
    const bool keep = current && !current->empty() && current->size() <= LONGEST_KEPT_PROMPT;
    platform::setEnvironment("PROMPT", std::string(PROMPT_PREFIX) + (keep ? *current : "$n$g"));
}

// A ZARVO.CFG that is there but cannot be taken: the program ends and
// leaves it as it is.
bool refused(ConfigLoad load) { return load == ConfigLoad::Unreadable || load == ConfigLoad::Damaged; }

std::string refusalText(ConfigLoad load) {
    if (load == ConfigLoad::Damaged) return "ZARVO.CFG is damaged (not 18432 or 8192 bytes long); it is left as it is";
    return "Can't read ZARVO.CFG: " + platform::lastErrorText();
}

// A new or converted record is to be saved even unedited.
bool savedUnedited(ConfigLoad load) { return load == ConfigLoad::Missing || load == ConfigLoad::Converted; }

// A directory named in the configuration, without its final '/'.
std::string directoryOfSlot(const char (&slot)[DIRECTORY_SLOT]) {
    std::string directory = hostPath(fieldText(slot));
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
}

// The message-base directory as ZARVO.CFG holds it, where ZARVO2 and MUDREY2
// take their run lock.
std::string storedMessageBase;

// Reads ZARVO.CFG and, when it is taken, ZARVO.ARD.
ConfigLoad loadFiles() {
    const ConfigLoad load = loadConfigRecord();
    if (refused(load)) return load;
    normaliseConfigRecord();
    storedMessageBase = directoryOfSlot(config.messageBasePath);
    loadAreaDefaults();
    return load;
}

// 0 automatic, 1 monochrome, 2 colour.
int displayMode(int argc, char** argv) {
    int mode = config.generalOptions & GEN_MONOCHROME ? 1 : 0;
    if (argc < 2) return mode;
    const std::string first = argv[1];
    if (first.size() == 2 && (first[0] == '/' || first[0] == '-')) {
        if (std::toupper(static_cast<unsigned char>(first[1])) == 'M') mode = 1;
        if (std::toupper(static_cast<unsigned char>(first[1])) == 'C') mode = 2;
    }
    return mode;
}

// The title window and the frame of the screen; false when the window
// cannot open.
bool drawBackground() {
    colourSet = START_COLOURS;
    if (openWindow("", 0, 0, 79, 3) != 0) return false;
    putString("Zarvo/2 1.60 \xF9 Setup Utility", 3, 1, YELLOW, RED, 15);
    fillScreenRect(0xDC, 0, 4, 79, 4, BLUE, 0, 0);
    fillScreenRect(0xDF, 0, 23, 79, 23, BLUE, 0, 0);
    fillScreenRect(' ', 0, 24, 79, 24, YELLOW, 0, 7);
    fillScreenRect(' ', 0, 5, 79, 22, 0, BLUE, 7);
    // A colour set out of range would draw every window without saving what
    // it covers; the new record's set stands in for it.
    colourSet = NAMED_COLOUR_SETS[config.colorSet <= 2 ? config.colorSet : WINTER];
    return true;
}

constexpr int LINE_WIDTH = 76;

void showLine(const std::string& text, int y) { putTextPadded(text, ' ', LINE_WIDTH, 3, y, WHITE, RED, 15); }

// Where the configuration files are read and written, and why there: the
// directory is never chosen silently.
std::string configDirectoryNote(std::size_t width) {
    const std::string label = "Files in ";
    const std::string why = configDirectoryIsSet() ? "" : " (the program's own: ZARVO is not set)";
    std::string directory = platform::absolutePath(configDirectory);
    const std::size_t room = width > label.size() + why.size() + 3 ? width - label.size() - why.size() : 3;
    if (directory.size() > room) directory = "..." + directory.substr(directory.size() - (room - 3));
    return label + directory + why;
}

// One column short of the line, so that a long one stays clear of the frame.
void showConfigDirectory() { showLine(configDirectoryNote(LINE_WIDTH - 1), 2); }

bool askedForUsage(int argc, char** argv) {
    if (argc < 2) return false;
    const std::string first = argv[1];
    return first == "--help" || first == "-h" || first == "-?" || first == "/?";
}

void printUsage() {
    std::printf("Usage: KELPIN2 [/M | /C]\n"
                "  /M  monochrome screen\n"
                "  /C  colour screen\n"
                "%s\n"
                "Set ZARVO to the directory that is to hold ZARVO.CFG and the other configuration files.\n",
                configDirectoryNote(SIZE_MAX).c_str());
}

// A refusal of the terminal, on standard error; false when there is none.
bool refused(const std::string& refusal) {
    if (refusal.empty()) return false;
    std::fprintf(stderr, "%s\n", refusal.c_str());
    return true;
}

enum class LockOutcome { Held, Unneeded, TimedOut, Escaped, Failed };

// Waits in a window while another program holds the lock at `path`: every
// two seconds, or at once on a key, it tries again; Esc gives up. The key
// line says so while the window is open.
LockOutcome waitForRunLock(const std::string& path, RunLock& lock) {
    const KeptKeyLine keptKeyLine;
    drawKeyLine({{"Esc ", 0, true}, {"Give up  ", 4, false}, {"Other keys ", 13, true}, {"Try again now", 24, false}});
    if (openWindow("", 7, 10, 73, 14) != 0) return LockOutcome::Failed;
    putString("Waiting for another copy of Zarvo, Mudrey or Kelpin to finish", 10, 12, WHITE, LIGHT_GREY, 15);
    const std::int64_t start = platform::monotonicMs();
    std::int64_t reading = start;
    LockOutcome outcome = LockOutcome::Failed;
    for (;;) {
        const platform::LockResult result = tryTakeLock(path, lock);
        if (result == platform::LockResult::Held) outcome = LockOutcome::Held;
        else if (result != platform::LockResult::Busy) outcome = LockOutcome::Failed;
        else if (config.activeTimeOut != 0 && platform::monotonicMs() - start >= config.activeTimeOut * 1000LL)
            outcome = LockOutcome::TimedOut;
        else {
            showScreen();
            const std::int64_t wait = reading + LOCK_RETRY_MS - platform::monotonicMs();
            const Key key = console().readKey(wait > 0 ? static_cast<int>(wait) : 0);
            if (key == KEY_ESC) outcome = LockOutcome::Escaped;
            else if (key == 0) reading = platform::monotonicMs();
            if (key != KEY_ESC) continue;
        }
        break;
    }
    closeWindow();
    return outcome;
}

// ZARVO.LOC in `directory` into `lock`, waiting while another program
// holds it; Unneeded when the directory has gone.
LockOutcome takeLockIn(const std::string& directory, RunLock& lock) {
    const std::string path = platform::resolveName(directory, LOCK_FILE_NAME);
    const platform::LockResult result = tryTakeLock(path, lock);
    if (result == platform::LockResult::Held) return LockOutcome::Held;
    if (result == platform::LockResult::Busy) return waitForRunLock(path, lock);
    if (platform::lastError() == platform::ErrorKind::NotFound) return LockOutcome::Unneeded;
    showMessage("Can't open " + path + ": " + platform::lastErrorText());
    return LockOutcome::Failed;
}

// The run locks are ZARVO.LOC in each directory in force, held from the
// start, or from the first key after the directory appears, until the
// program ends or the directory is no longer in force: the configuration
// directory, which keeps a second Kelpin out whatever the directories do;
// the message-base directory stored in ZARVO.CFG, where the other two
// programs take the lock (runLock); and the message-base directory as
// edited, where they take it once it is saved. A lock newly in force is
// taken before one that is no longer in force is let go.
std::vector<RunLock> heldLocks;
// Lock files that could not be opened; the user was told once.
std::vector<std::string> failedLocks;

std::vector<std::string> directoriesInForce() {
    std::vector<std::string> directories{configDirectory};
    for (const std::string& base : {storedMessageBase, directoryOfSlot(config.messageBasePath)})
        if (!base.empty()) directories.push_back(base);
    return directories;
}

bool isHeld(const std::string& lockPath) {
    for (const RunLock& lock : heldLocks)
        if (platform::sameFile(lock.handle, lockPath)) return true;
    return false;
}

bool failedBefore(const std::string& lockPath) {
    return std::find(failedLocks.begin(), failedLocks.end(), lockPath) != failedLocks.end();
}

// Takes the lock of every directory in force that exists, then lets go of
// those no longer in force. Held when every lock that can be had is held;
// otherwise how the wait for one ended.
LockOutcome holdLocksInForce() {
    std::vector<std::string> lockPaths;
    for (const std::string& directory : directoriesInForce()) {
        const std::string lockPath = platform::resolveName(directory, LOCK_FILE_NAME);
        lockPaths.push_back(lockPath);
        if (isHeld(lockPath) || failedBefore(lockPath) || !platform::isDirectory(directory)) continue;
        RunLock lock;
        const LockOutcome outcome = takeLockIn(directory, lock);
        if (outcome == LockOutcome::Held) heldLocks.push_back(lock);
        if (outcome == LockOutcome::Failed) failedLocks.push_back(lockPath);
        if (outcome != LockOutcome::Held && outcome != LockOutcome::Unneeded) return outcome;
    }
    std::erase_if(heldLocks, [&](RunLock& lock) {
        for (const std::string& lockPath : lockPaths)
            if (platform::sameFile(lock.handle, lockPath)) return false;
        releaseLock(lock);
        return true;
    });
    return LockOutcome::Held;
}

// Run at each wait for a key: a directory that came into force meanwhile (a
// message base set in a path field, created in the shell or elsewhere, or
// saved) is locked before ZARVO2 or MUDREY2 can start on it, waiting in the
// window while one already runs there; after Esc or the time-out, again at
// the next key.
void followDirectoriesInForce() {
    static bool following = false;
    if (following) return;  // a message shown while taking a lock waits for a key too
    following = true;
    holdLocksInForce();
    following = false;
}

void releaseRunLocks() {
    for (RunLock& lock : heldLocks) releaseLock(lock);
    heldLocks.clear();
}

LockOutcome takeRunLock() {
    const LockOutcome outcome = holdLocksInForce();
    if (outcome == LockOutcome::Held) setKeyWaitHook(followDirectoriesInForce);
    return outcome;
}

bool revisionAccepted() {
    const std::uint8_t revision = config.revision;
    return config.revisionZero == 0 && revision >= 92 && revision <= CONFIG_REVISION;
}

void offerNewAreas() {
    if (readNewAreas() == 0) return;
    showHelpLine("Install new areas names found by Zarvo when it was tossing");
    const int answer = askYesNo("New areas found. Install in AreaManager ?", 'Y');
    if (answer == 'Y') runAreaManagerItem();
    newAreaCount = 0;
    // N declines them all; after Esc they are offered again next time.
    if (answer == 'N') keepQueuedNewAreas();
}

// A setting a node's first toss needs that a new configuration leaves empty.
struct NeededSetting {
    const char* item;  // as its menu or form shows it
    const char* where;
    const char* without;
    bool (*isSet)();
};

// The main address and the four directories first: without any of them
// ZARVO2 starts no run at all.
const NeededSetting NEEDED_SETTINGS[] = {
    {"Main address", "Miscellaneous, Addresses 1", "no run starts",
     [] { return config.akas[0].address.zone != 0; }},
    {"Message base", "System info, Directories", "no run starts", [] { return config.messageBasePath[0] != '\0'; }},
    {"Netmail", "System info, Directories", "no run starts", [] { return config.netmailPath[0] != '\0'; }},
    {"Incoming mail", "System info, Directories", "no run starts", [] { return config.inboundPath[0] != '\0'; }},
    {"Outgoing mail", "System info, Directories", "no run starts", [] { return config.outboundPath[0] != '\0'; }},
    {"Log file name", "System info, Log files", "no log is written", [] { return config.logFileName[0] != '\0'; }},
    {"Bad message board", "Miscellaneous, Message base", "bad mail is lost", [] { return config.badBoard != 0; }},
    {"Dupl. message board", "Miscellaneous, Message base", "duplicates are lost", [] { return config.dupBoard != 0; }},
    {"Origin line", "Miscellaneous, AreaMgr defaults", "new areas get none",
     [] { return areaDefaults.origin[0] != '\0'; }},
};

constexpr const char* UNSET_HEADING = "Not set yet, with where to set each and what happens without it:";

// The settings of NEEDED_SETTINGS left unset, one line each: where to set
// them and what happens without them.
std::vector<std::string> unsetSettingLines() {
    std::vector<std::string> lines;
    for (const NeededSetting& setting : NEEDED_SETTINGS) {
        if (setting.isSet()) continue;
        char line[96];
        std::snprintf(line, sizeof line, "%-20s%-33s%s", setting.item, setting.where, setting.without);
        lines.emplace_back(line);
    }
    if (!lines.empty()) lines.insert(lines.begin(), {UNSET_HEADING, ""});
    return lines;
}

constexpr const char* REFUSED_HEADING = "ZARVO2 starts no run until these are mended:";

// What ZARVO2 would refuse to start with, other than settings left unset
// (which unsetSettingLines lists): each with where to mend it.
std::vector<std::string> refusedSettingLines() {
    std::vector<std::string> lines;
    for (const ConfigProblem& problem : configProblems()) {
        if (problem.unset) continue;
        lines.push_back(problem.detail.empty() ? problem.refusal : problem.detail);
        lines.push_back("  mend it in " + problem.where);
    }
    if (!lines.empty()) lines.insert(lines.begin(), {REFUSED_HEADING, ""});
    return lines;
}

void reportUnsetSettings() {
    std::vector<std::string> lines = unsetSettingLines();
    const std::vector<std::string> refused = refusedSettingLines();
    if (!lines.empty() && !refused.empty()) lines.emplace_back();
    lines.insert(lines.end(), refused.begin(), refused.end());
    if (!lines.empty()) showMessageLines(" Not set ", lines);
}

// Saves the configuration and, once it is saved, its 1.02 copy; false
// when nothing was saved.
bool saveFiles(std::uint16_t storedExports) {
    if (!saveConfiguration(storedExports)) return false;
    storedMessageBase = directoryOfSlot(config.messageBasePath);
    saveOld102Copy();
    return true;
}

// Saves until the files are written or the user gives up; false when he
// leaves without saving.
bool saveUntilWritten() {
    const std::uint16_t storedExports = config.maxExports;
    takeEditedMaxExports();
    while (!saveFiles(storedExports)) {
        int answer = 0;
        do answer = askYesNo("Not saved. Try again (N leaves without saving) ?", 'Y');
        while (answer != 'Y' && answer != 'N');
        if (answer == 'N') return false;
    }
    reportUnsetSettings();
    return true;
}

// The edits are saved on 'Y'; after 'N' the record is read back from disk,
// so that AutoExport works from the configuration as it is stored. The exit
// code: EXIT_NOT_SAVED when the user left after a failed save.
int saveOrReload(int answer) {
    if (answer == 'Y' && !saveUntilWritten()) return EXIT_NOT_SAVED;
    if (answer == 'Y' || !refused(loadFiles())) autoExport();
    return 0;
}

int runMainLoop(Menu& mainMenu, bool changed) {
    for (;;) {
        if (runMenu(mainMenu, 3, 6, nullptr, false) != 0) changed = true;
        const int answer = changed ? askYesNo("Save changes ?", 'Y') : 'N';
        if (answer == 'Y' || answer == 'N') return answer;
    }
}

int endRun(int code) {
    restoreScreen(5);
    return code;
}

int runConfiguration(int argc, char** argv) {
    // Nothing is read or written for a terminal that cannot show the screen.
    if (refused(screenRefusal())) return 1;
    ConfigLoad load = loadFiles();
    if (refused(load)) {
        std::fprintf(stderr, "%s\n", refusalText(load).c_str());
        return EXIT_CONFIG_REFUSED;
    }
    const int mode = displayMode(argc, argv);
    if (refused(initScreen(mode))) return 1;
    colourMode = mode != 1;
    const platform::ClockConvention clock = platform::localClockConvention();
    clockSeparator = clock.separator;
    clock12Hour = clock.twelveHour;
    console().setTitle(TITLE);
    if (!drawBackground()) {
        showMessage("Not enough memory available");
        return endRun(EXIT_NO_MEMORY);
    }
    showConfigDirectory();
    switch (takeRunLock()) {
    case LockOutcome::Held:
        removeStoppedSaveFiles();
        // Another program may have stored its part of the files while we waited.
        load = loadFiles();
        if (refused(load)) {
            showMessage(refusalText(load));
            return endRun(EXIT_CONFIG_REFUSED);
        }
        removeStoppedRunFiles();
        break;
    case LockOutcome::Unneeded: break;
    case LockOutcome::TimedOut:
        showLine("Another copy did not finish in time. Exiting...", 2);
        return endRun(EXIT_CONFIG_REFUSED);
    case LockOutcome::Failed: return endRun(EXIT_CONFIG_REFUSED);
    case LockOutcome::Escaped: return endRun(0);
    }
    if (!revisionAccepted()) {
        showMessage("ZARVO.CFG was not created by Kelpin version 0.90/0.92/0.94/0.96");
        fillScreenRect(' ', 0, 4, 79, 24, LIGHT_GREY, 0, 7);
        return endRun(EXIT_CONFIG_REFUSED);
    }
    reportUnreadableAreaDefaults();
    bool changed = savedUnedited(load);
    if (config.revision != CONFIG_REVISION) {
        config.revision = CONFIG_REVISION;
        changed = true;
    }
    offerNewAreas();
    Menu* mainMenu = nullptr;
    try {
        mainMenu = buildMenuTree();
    } catch (const std::bad_alloc&) {
        showMessage("Not enough memory available");
        return endRun(EXIT_NO_MEMORY);
    }
    const int answer = runMainLoop(*mainMenu, changed);
    showWorking();
    return endRun(saveOrReload(answer));
}

}  // namespace

int runKelpin(int argc, char** argv) {
    setTimeZoneGmt();
    installServices();
    setShellPrompt();
    configDirectory = findConfigDirectory(argc > 0 ? argv[0] : "");
    if (askedForUsage(argc, argv)) {
        printUsage();
        return 0;
    }
    const int exitCode = runConfiguration(argc, argv);
    releaseRunLocks();
    return exitCode;
}
