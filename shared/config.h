// The run's configuration: ZARVO.CFG loaded whole at start-up, the lock file
// that keeps the three programs apart, and the small services beside them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/locks.h"
#include "shared/address.h"
#include "shared/config_record.h"

// The configuration read at start-up; every module reads its fields in place.
extern ConfigRecord config;
// Where ZARVO.CFG, ZARVO.AR, ZARVO.ARD and ZARVO.NOD live; ends in '/'.
extern std::string configDirectory;
// The held ZARVO.LOC, or -1 when the run holds no lock.
extern int lockFileHandle;

constexpr const char* CONFIG_FILE_NAME = "ZARVO.CFG";
constexpr const char* LOCK_FILE_NAME = "ZARVO.LOC";

// The configuration directory of a program started as programPath: the
// environment variable ZARVO when set and not empty, else the program's own
// directory; it ends in '/'.
std::string findConfigDirectory(const char* programPath);
// "Can't read Zarvo.CFG" with the configuration directory searched and
// where it came from, so that a SysOp sees which directory to fill or which
// ZARVO to set.
std::string unreadableConfigText();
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
// Stores the uplink table and the run-serial floor back into ZARVO.CFG.
void writeBackConfig();
void closeLockFile();

// Brings the settings the code relies on into their ranges, in memory: the
// export-list length to 64..256, the largest message to at least 45 KB, and
// a recovery, bad or duplicate board above 200 to none.
void clampConfigSettings();
// Reads ZARVO.CFG whole into `record`; false when it is missing or short.
bool readConfigFile(const std::string& path, ConfigRecord& record);
// Takes ZARVO.LOC in the message-base directory, waiting while another
// program holds it; ends the run with exit code 4 when it gives up or the
// file cannot be opened. No lock is taken when the directory is missing (the
// directory check then stops the start-up).
void takeLockFile(const std::string& messageBaseDirectory);
// Opens and locks the lock file once, without waiting: the handle, or -1
// with the verdict (Busy when another program holds it).
int tryTakeLock(const std::string& path, platform::LockResult& result);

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
