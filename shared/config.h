// The run's configuration: ZARVO.CFG loaded whole at start-up, the lock file
// that keeps the three programs apart, and the small services beside them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locks.h"
#include "shared/address.h"
#include "shared/config_record.h"

// The configuration read at start-up; every module reads its fields in place.
extern ConfigRecord config;
// Where ZARVO.CFG, ZARVO.AR, ZARVO.ARD and ZARVO.NOD live; ends in '/'.
extern std::string configDirectory;
// A lock file a program holds: its handle, -1 when it holds none, and its
// path, which is removed when the lock is let go.
struct RunLock {
    int handle = -1;
    std::string path;
};
// ZARVO.LOC in the message-base directory, held for the run.
extern RunLock runLock;

constexpr const char* CONFIG_FILE_NAME = "ZARVO.CFG";
constexpr const char* LOCK_FILE_NAME = "ZARVO.LOC";

// The configuration directory of a program started as programPath: the
// environment variable ZARVO when set and not empty, else the program's own
// directory; it ends in '/'.
std::string findConfigDirectory(const char* programPath);
// True when the environment variable ZARVO names the configuration directory.
bool configDirectoryIsSet();

// Makes the process's idea of local time current; first statement of every main.
void setTimeZoneGmt();
// The mail processor's time-slice service: sleeps 1 ms when forced or when
// the configuration asks for it.
void zarvoYieldTimeSlice(int force);

// Start-up of every mail-processor command. Returns only when the run may go
// on; every refusal ends the run with its exit code.
void initConfig(std::string_view commandWord, std::uint32_t switchMask);
// A fault of the configuration for which ZARVO2 starts no run: `detail`
// names what is wrong when `refusal`, the line ZARVO2 ends with, does not
// ("The outbound directory does not exist"), `where` is the setting to mend
// as KELPIN2's menus lead to it, and `unset` tells a setting left empty.
struct ConfigProblem {
    std::string detail;
    std::string refusal;
    std::string where;
    bool unset;
};
// The faults of `config` in the order ZARVO2 meets them at its start, where
// the first ends the run with exit code 4.
std::vector<ConfigProblem> configProblems();
// Stores the uplink table and the run-serial floor back into ZARVO.CFG.
void writeBackConfig();
// Lets go of ZARVO.LOC and removes it; nothing when none is held. Every way
// out of a program that took it ends here.
void closeLockFile();

// Brings the settings the code relies on into their ranges, in memory: the
// export-list length to 64..256, the largest message to at least 45 KB, and
// a recovery, bad or duplicate board above 200 to none.
void clampConfigSettings();
// Reads ZARVO.CFG whole into `record`; false when it is missing or short.
bool readConfigFile(const std::string& path, ConfigRecord& record);
// Reads ZARVO.CFG into `config` and takes ZARVO.LOC in the message-base
// directory it names, waiting while another program holds it, then reads
// ZARVO.CFG again: the run works from what KELPIN2 stored while it waited,
// and when that moved the message base, the lock moves along. `checkRecord`,
// when given, checks each record read. Ends the run with exit code 4 when
// ZARVO.CFG cannot be read or the lock is not taken. No lock is taken when
// the directory is missing (the directory check then stops the start-up).
void readConfigUnderLock(void (*checkRecord)());
// Opens and locks the lock file at path once, without waiting, into `lock`:
// the verdict (Busy when another program holds it).
platform::LockResult tryTakeLock(const std::string& path, RunLock& lock);
// Lets go of `lock` and removes its file.
void releaseLock(RunLock& lock);

// The netmail board of the AKA equal to `address`, -1 when none or 0.
std::int16_t getNetmailBoardForAka(const NodeAddress& address);
int isNetmailBoard(std::uint16_t board);

// Serials for MSGID kludges and unique file names that do not repeat across
// runs, a run that was killed included: the floor in ZARVO.CFG is raised
// ahead of them before they are handed out.
std::uint32_t nextMsgIdSerial();
// The next serial as a file name: "%08lX." and the extension.
std::string serialFileName(std::string_view extension);
// Waits, at the end of a run that handed out serials, until the clock has
// passed the last of them, for two seconds at most; returns the clock's
// serial then.
std::uint32_t waitPastLastSerial();
// Forgets the serials handed out (a new run in the same process, as in tests).
void resetMsgIdSerials();
