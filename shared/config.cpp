#include "shared/config.h"

#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/locks.h"
#include "platform/names.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "shared/files.h"
#include "shared/log.h"
#include "shared/message_buffer.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/stopped_run_files.h"
#include "shared/text_field.h"

ConfigRecord config{};
std::string configDirectory;
RunLock runLock;

namespace {

std::uint32_t lastSerial = 0;
bool serialsHandedOut = false;
// Serials from lastSerial on that are still below the floor stored in
// ZARVO.CFG.
std::uint32_t serialsReserved = 0;
// How far the stored floor is raised ahead of the serials handed out.
constexpr std::uint32_t SERIALS_RESERVED_AT_ONCE = 256;

constexpr unsigned LOCK_RETRY_SECONDS = 2;
// The longest wait at the end of a run for the clock to pass the last serial.
constexpr std::int64_t SERIAL_WAIT_LIMIT_MS = 2000;

[[noreturn]] void refuseStart(std::string_view text) {
    screenPrint(text);
    screenNewLine();
    screenRestoreCursor();
    endRun(4);
}

void checkRevision() {
    if (config.revisionZero == 0 && config.revision == CONFIG_REVISION) return;
    screenPrint("ERROR: ZARVO.CFG is not created by Kelpin 0.94 or later.");
    screenNewLine();
    if (config.revisionZero == 0 && config.revision == 36) refuseStart("Running KELPIN2 will update the config files.");
    screenRestoreCursor();
    endRun(4);
}

[[noreturn]] void lockFailed(const std::string& path) {
    std::string text = "Can't open " + path + ": " + platform::lastErrorText();
    refuseStart(text);
}

[[noreturn]] void giveUpWaiting() {
    screenNewLine();
    screenPrint("Another copy of Zarvo, Mudrey or Kelpin did not finish in time...");
    screenNewLine();
    screenNewLine();
    refuseStart("Exiting...");
}

// Waits until the clock has moved LOCK_RETRY_SECONDS past `since`, or a key
// is pressed; returns the key (0 for none).
int waitForRetry(std::int64_t& since) {
    for (;;) {
        int key = platform::pollKey();
        if (key != 0) return key;
        if (platform::monotonicMs() - since >= LOCK_RETRY_SECONDS * 1000) {
            since = platform::monotonicMs();
            return 0;
        }
        yieldTimeSlice(1);
    }
}

void waitForLock(const std::string& path) {
    screenPrint("Waiting for another copy of Zarvo, Mudrey or Kelpin to finish...");
    screenNewLine();
    if (const std::string holder = platform::lockHolder(path); !holder.empty()) {
        screenPrint(LOCK_FILE_NAME + std::string(" is held by ") + holder);
        screenNewLine();
    }
    const std::int64_t start = platform::monotonicMs();
    std::int64_t lastReading = start;
    for (;;) {
        const platform::LockResult result = tryTakeLock(path, runLock);
        if (result == platform::LockResult::Held) return;
        if (result != platform::LockResult::Busy) lockFailed(path);
        if (config.activeTimeOut != 0 && platform::monotonicMs() - start >= config.activeTimeOut * 1000LL)
            giveUpWaiting();
        if (waitForRetry(lastReading) == platform::KEY_ESCAPE) giveUpWaiting();
    }
}

// The directories ZARVO2 checks at its start: the four every run needs,
// then those that are checked only when set.
struct DirectorySlot {
    const char (&path)[DIRECTORY_SLOT];
    const char* label;  // as "The <label> directory does not exist" names it
    const char* where;
    bool required;
    bool apartFromBase;  // must not be the message-base directory
};

std::vector<DirectorySlot> checkedDirectories() {
    return {
        {config.netmailPath, "netmail", "System info, Directories, Netmail", true, true},
        {config.messageBasePath, "message base", "System info, Directories, Message base", true, false},
        {config.inboundPath, "inbound", "System info, Directories, Incoming mail", true, false},
        {config.outboundPath, "outbound", "System info, Directories, Outgoing mail", true, false},
        {config.personalMailPath, "personal mail", "Miscellaneous, Personal mail, Pers. mail path", false, true},
        {config.sentEchomailPath, "sent echomail", "System info, Directories, Sent echomail", false, false},
        {config.areasGldPath, "AREAS.GLD", "Import/export, AutoExport, Areas.GLD path", false, false},
    };
}

void addUnsetProblems(std::vector<ConfigProblem>& problems) {
    if (config.akas[0].address.zone == 0)
        problems.push_back({"", "Main nodenumber not defined in Kelpin!", "Miscellaneous, Addresses 1", true});
    for (const DirectorySlot& slot : checkedDirectories())
        if (slot.required && slot.path[0] == '\0')
            problems.push_back({"", "Not all required subdirectories are defined in Kelpin!", slot.where, true});
}

// A directory not set is a problem of its own (addUnsetProblems).
void addMissingDirectories(std::vector<ConfigProblem>& problems) {
    for (const DirectorySlot& slot : checkedDirectories()) {
        const std::string_view path = fieldText(slot.path);
        if (!path.empty() && !directoryExists(path))
            problems.push_back({"The " + std::string(slot.label) + " directory does not exist",
                                "Please enter the required subdirectories first!", slot.where, false});
    }
}

// The netmail and the personal-mail directory take temporary message files
// (N.ZVL) beside their messages, the message-base directory the Hudson
// working copy (MSG*.ZVL): neither of the two may be the message-base
// directory, however it is spelled or linked.
void addSharedMessageBaseDirectory(std::vector<ConfigProblem>& problems) {
    const std::string messageBase = hostPath(fieldText(config.messageBasePath));
    for (const DirectorySlot& slot : checkedDirectories()) {
        const std::string_view path = fieldText(slot.path);
        if (slot.apartFromBase && !path.empty() && platform::sameFile(hostPath(path), messageBase))
            problems.push_back(
                {"", "The " + std::string(slot.label) + " directory must not be the message base directory!",
                 slot.where, false});
    }
}

// ZARVO2 ends its start with the first problem, as it was met.
void refuseProblems() {
    const std::vector<ConfigProblem> problems = configProblems();
    if (problems.empty()) return;
    if (!problems.front().detail.empty()) logEntry(problems.front().detail, LOG_ALWAYS, 0);
    refuseStart(problems.front().refusal);
}

// The configuration directory the SysOp named; none when ZARVO is unset or empty.
std::optional<std::string> zarvoVariable() {
    std::optional<std::string> value = platform::getEnvironment("ZARVO");
    if (value && value->empty()) return std::nullopt;
    return value;
}

// "Can't read ZARVO.CFG" with the configuration directory searched and where
// it came from, so that a SysOp sees which directory to fill or which ZARVO
// to set.
std::string unreadableConfigText() {
    if (zarvoVariable()) return "Can't read ZARVO.CFG in " + configDirectory + " (named by ZARVO)";
    return "Can't read ZARVO.CFG in " + configDirectory + " (the program's directory)\n" +
           "Set ZARVO to the configuration directory";
}

void readConfig(void (*checkRecord)()) {
    if (!readConfigFile(platform::resolveName(configDirectory, CONFIG_FILE_NAME), config))
        refuseStart(unreadableConfigText());
    if (checkRecord) checkRecord();
}

// Takes ZARVO.LOC in the message-base directory, waiting while another
// program holds it; ends the run with exit code 4 when it gives up or the
// file cannot be opened. No lock is taken when the directory is missing.
void takeLockFile(const std::string& messageBaseDirectory) {
    std::string directory = messageBaseDirectory;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (!platform::isDirectory(directory)) return;
    const std::string path = platform::resolveName(messageBaseDirectory, LOCK_FILE_NAME);
    const platform::LockResult result = tryTakeLock(path, runLock);
    if (result == platform::LockResult::Held) return;
    if (result == platform::LockResult::Busy) return waitForLock(path);
    // Any other failure is an error, "no such file" included (a link to a
    // place that is gone): a run without the lock is never started.
    lockFailed(path);
}

// Bytes stored into ZARVO.CFG at their offset.
struct ConfigPiece {
    std::size_t offset;
    const void* data;
    std::size_t size;
};

// The piece of `config` at offset.
ConfigPiece configPiece(std::size_t offset, std::size_t size) {
    return {offset, reinterpret_cast<const unsigned char*>(&config) + offset, size};
}

// Writes the pieces into ZARVO.CFG, which is never created here, and syncs
// them when asked; false on any failure.
bool storeConfigPieces(std::initializer_list<ConfigPiece> pieces, bool sync) {
    int handle = openFile(platform::resolveName(configDirectory, CONFIG_FILE_NAME), platform::OPEN_WRITE,
                          platform::MODE_PRIVATE);
    if (handle < 0) return false;
    bool ok = true;
    for (const ConfigPiece& piece : pieces) ok = ok && platform::writeAt(handle, piece.offset, piece.data, piece.size);
    if (sync) ok = ok && platform::syncFile(handle);
    return platform::closeFile(handle) == 0 && ok;
}

std::uint32_t firstSerialOfRun() {
    const std::uint32_t candidate = runStartTime() * 16u;
    const std::uint32_t floor = config.runSerialFloor;
    const std::uint32_t ahead = floor - candidate;  // wraps like the counter itself
    return (ahead > 0 && ahead < 0x1000000u) ? floor : candidate;
}

// Raises the floor in ZARVO.CFG past the next block of serials, synced,
// before the first of them is handed out: a run that ends without writing
// the configuration back (killed, or ended by a fatal error) leaves a floor
// above every serial it used, and the next run hands none of them out again.
// The floor keeps its meaning, a serial no run has used yet; the write-back
// at the orderly end of the run brings it down to the one after the last
// used. The floor in `config` stays the one read at start-up until then.
void reserveSerials() {
    const std::uint32_t floor = lastSerial + SERIALS_RESERVED_AT_ONCE;
    serialsReserved = SERIALS_RESERVED_AT_ONCE;
    if (!storeConfigPieces({{CONFIG_SERIAL_FLOOR_OFFSET, &floor, sizeof floor}}, true))
        logEntry("Can't write ZARVO.CFG", LOG_ALWAYS, 0);
}

template <std::size_t N>
void upperCaseField(char (&field)[N]) {
    for (std::size_t i = 0; i < N && field[i] != '\0'; ++i)
        field[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(field[i])));
}

}  // namespace

platform::LockResult tryTakeLock(const std::string& path, RunLock& lock) {
    lock.path = path;
    return platform::tryTakeRunLock(path, lock.handle);
}

void releaseLock(RunLock& lock) { platform::releaseRunLock(lock.handle, lock.path); }

std::vector<ConfigProblem> configProblems() {
    std::vector<ConfigProblem> problems;
    addUnsetProblems(problems);
    addMissingDirectories(problems);
    addSharedMessageBaseDirectory(problems);
    return problems;
}

bool configDirectoryIsSet() { return zarvoVariable().has_value(); }

std::string findConfigDirectory(const char* programPath) {
    if (const std::optional<std::string> value = zarvoVariable()) {
        std::string directory = *value;
        if (directory.back() != '/' && directory.back() != '\\') directory += '/';
        return hostPath(directory);
    }
    std::string directory = platform::directoryOf(programPath ? programPath : "");
    if (directory.empty()) directory = platform::directoryOf(platform::executablePath());
    return directory.empty() ? platform::currentDirectory() : directory;
}

void clampConfigSettings() {
    if (config.maxExports < 64) config.maxExports = 64;
    if (config.maxExports > 256) config.maxExports = 256;
    if (config.maxMessageSizeKb < 45) config.maxMessageSizeKb = 45;
    if (config.recoveryBoard > 200) config.recoveryBoard = 0;
    if (config.badBoard > 200) config.badBoard = 0;
    if (config.dupBoard > 200) config.dupBoard = 0;
}

void setTimeZoneGmt() { platform::reloadTimeZone(); }

void zarvoYieldTimeSlice(int force) {
    if (force != 0 || (config.generalOptions & GEN_ZARVO_MT_AWARE)) platform::sleepMs(1);
}

bool readConfigFile(const std::string& path, ConfigRecord& record) {
    int handle = openFile(path, platform::OPEN_READ, platform::MODE_PRIVATE);
    if (handle < 0) return false;
    long got = platform::readFile(handle, &record, sizeof record);
    bool closed = platform::closeFile(handle) == 0;
    return got == static_cast<long>(sizeof record) && closed;
}

void readConfigUnderLock(void (*checkRecord)()) {
    readConfig(checkRecord);
    for (;;) {
        const std::string lockedBase(fieldText(config.messageBasePath));
        takeLockFile(hostPath(lockedBase));
        readConfig(checkRecord);
        if (fieldText(config.messageBasePath) == lockedBase) return;
        // The message base was moved while this run waited: the lock
        // follows it, as the other programs now take it there.
        closeLockFile();
    }
}

void initConfig(std::string_view commandWord, std::uint32_t switchMask) {
    resetMsgIdSerials();
    readConfigUnderLock(checkRevision);
    refuseProblems();
    removeStoppedRunFiles();
    clampConfigSettings();
    openLog(commandWord, switchMask);
    if (!allocateMessageBuffers(config.maxMessageSizeKb))
        logEntry("Not enough memory to initialize Zarvo", LOG_ALWAYS, 2);
    upperCaseField(config.topic1);
    upperCaseField(config.topic2);
    for (int i = 0; i < 3; ++i) screenNewLine();
}

void writeBackConfig() {
    if (serialsHandedOut) config.runSerialFloor = lastSerial + 1;
    if (!storeConfigPieces({configPiece(CONFIG_UPLINKS_OFFSET, CONFIG_UPLINKS_SIZE),
                            configPiece(CONFIG_SERIAL_FLOOR_OFFSET, sizeof config.runSerialFloor)},
                           false)) {
        logEntry("Can't write ZARVO.CFG", LOG_ALWAYS, 0);
        screenRestoreCursor();
    }
}

void closeLockFile() { releaseLock(runLock); }

std::int16_t getNetmailBoardForAka(const NodeAddress& address) {
    for (int i = MAX_AKAS - 1; i >= 0; --i) {
        if (!(config.akas[i].address == address)) continue;
        std::uint16_t board = config.netmailBoards[i];
        return board == 0 ? -1 : static_cast<std::int16_t>(board);
    }
    return -1;
}

int isNetmailBoard(std::uint16_t board) {
    if (board == 0) return 1;
    for (int i = MAX_AKAS - 1; i >= 0; --i)
        if (config.netmailBoards[i] == board) return 1;
    return 0;
}

std::uint32_t nextMsgIdSerial() {
    lastSerial = serialsHandedOut ? lastSerial + 1 : firstSerialOfRun();
    serialsHandedOut = true;
    if (serialsReserved == 0) reserveSerials();
    --serialsReserved;
    return lastSerial;
}

std::string serialFileName(std::string_view extension) {
    char name[16];
    std::snprintf(name, sizeof name, "%08lX.", static_cast<unsigned long>(nextMsgIdSerial()));
    return name + std::string(extension);
}

std::uint32_t waitPastLastSerial() {
    const std::int64_t start = platform::monotonicMs();
    for (;;) {
        const std::uint32_t now = platform::wallNow() * 16u;
        // A run that handed out no serial has nothing to wait for. Nor is
        // there after a short while: a serial further ahead of the clock came
        // from the floor in ZARVO.CFG, which keeps the next runs above it
        // anyway, while waiting for the clock would hang the run for as long
        // as the floor leads it.
        if (!serialsHandedOut || static_cast<std::int32_t>(now - lastSerial) > 0 ||
            platform::monotonicMs() - start >= SERIAL_WAIT_LIMIT_MS)
            return now;
        platform::sleepMs(100);
    }
}

void resetMsgIdSerials() {
    lastSerial = 0;
    serialsHandedOut = false;
    serialsReserved = 0;
}
