// ZARVO2, the mail processor: banner, configuration directory, command word
// and switches, the run order of each command and the common shut-down.
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "mailproc/area_manager.h"
#include "mailproc/auto_passive.h"
#include "mailproc/bundles.h"
#include "mailproc/conference_lists.h"
#include "mailproc/dupe_base.h"
#include "mailproc/import.h"
#include "mailproc/netmail_dir.h"
#include "mailproc/netmail_scan.h"
#include "mailproc/pack_manager.h"
#include "mailproc/packet_writer.h"
#include "mailproc/run_tables.h"
#include "mailproc/scan.h"
#include "mailproc/toss_run.h"
#include "mailproc/hudson_run.h"
#include "mailproc/packet_reader.h"
#include "mailproc/run_state.h"
#include "msgbase/pending_recoveries.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "platform/names.h"
#include "platform/terminal.h"
#include "shared/build_info.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

using Lines = std::vector<const char*>;

const Lines GENERAL_USAGE = {
    "Usage:",
    "",
    "   ZARVO2 <command> [parameters]",
    "",
    "Commands:",
    "",
    "   Scan     Scan the message base for outgoing messages",
    "   Toss     Toss and forward incoming mailbundles",
    "   Import   Import netmail messages into the message base",
    "   Pack     Pack and compress outgoing netmail found in the netmail directory",
    "   Mgr      Only process AreaMgr requests",
    "   About    Show the version and what the program was built for",
    "",
    "Enter 'ZARVO2 <command> ?' for more information about [parameters]",
};

enum class Command { Toss, Scan, Import, Pack, Mgr };

struct CommandInfo {
    Command command;
    const char* letter;
    const char* word;  // also the log header's word
    std::uint32_t allowedSwitches;
    Lines usage;
};

const CommandInfo COMMANDS[] = {
    {Command::Toss, "T", "TOSS", 0x3,
     {"Usage:", "", "    ZARVO2 Toss [/A] [/B]", "", "Switches:", "", "    /A   Do not process AreaMgr requests",
      "    /B   Also scan bad message directory for valid echomail messages"}},
    {Command::Scan, "S", "SCAN", 0x42291,
     {"Usage:", "", "    ZARVO2 Scan [/A] [/E] [/N] [/S]", "", "Switches:", "",
      "    /A   Do not process AreaMgr requests", "    /E   Scan for echomail messages only",
      "    /N   Scan for netmail messages only", "    /H   Scan Hudson base only", "    /J   Scan JAM bases only",
      "    /S   Scan the entire message base (ignore EchoMail.BBS/JAM and NetMail.BBS)"}},
    {Command::Import, "I", "IMPORT", 0x1,
     {"Usage:", "", "    ZARVO2 Import [/A]", "", "Switches:", "", "    /A   Do not process AreaMgr requests"}},
    {Command::Pack, "P", "PACK", 0x4985,
     {"Usage:", "", "    ZARVO2 Pack [<node> [<node> ...] [VIA <node>] [/A] [/C] [/H] [/O] [/I] [/L]]", "",
      "Switches:", "", "    /A   Do not process AreaMgr requests", "", "    /C   Include messages with Crash status",
      "    /H   Include messages with Hold status", "    /O   Include orphaned messages", "",
      "    /I   Only pack messages that are in transit", "    /L   Only pack messages that originated on your system"}},
    {Command::Mgr, "M", "MGR", 0, {"Usage:", "", "    ZARVO2 Mgr", "", "Switches:", "", "    None"}},
};

// Switch /A of every command but Mgr: area-manager requests are left alone.
constexpr std::uint32_t SWITCH_NO_AREAMGR = 0x1;

void printLines(const Lines& lines) {
    for (const char* line : lines) {
        screenPrint(line);
        screenNewLine();
    }
}

int showAbout() {
    char line[64];
    printLines({"About Zarvo:", "", "    Version          : Zarvo/2 1.60", "    Operating system : Linux",
                "    Processor        : " ZARVO_BUILD_PROCESSOR, "    Compiled on      : " ZARVO_BUILD_DATE,
                "    Message bases    : JAM and Hudson"});
    std::snprintf(line, sizeof line, "    Max. areas       : %u", 8000u);
    printLines({line});
    std::snprintf(line, sizeof line, "    Max. nodes       : %u", 1024u);
    printLines({line});
    screenRestoreCursor();
    return 0;
}

// A command line the program does not run ends as one with a bad switch.
constexpr int EXIT_BAD_COMMAND_LINE = 4;

// The usage text: exit code 0 when it was asked for.
int showUsage(const Lines& usage) {
    printLines(usage);
    screenRestoreCursor();
    return 0;
}

// A command word the program does not know: the word, then the list of
// commands.
int refuseCommandWord(std::string_view word) {
    showUnknownCommand(word);
    showUsage(GENERAL_USAGE);
    return EXIT_BAD_COMMAND_LINE;
}

const CommandInfo* findCommand(std::string_view word) {
    for (const CommandInfo& info : COMMANDS)
        if (equalsNoCase(word, info.letter) || equalsNoCase(word, info.word)) return &info;
    return nullptr;
}

// A signal file the mailer does not get is said in the log: the mailer then
// sees the new mail only at its next own scan.
void writeRescanSignal(const std::string& directory, std::string_view name, std::string_view text) {
    if (writeSemaphoreFile(directory, name, text) != 0)
        logEntry("Can't write rescan signal file " + makePath("", directory, name) + ": " + platform::lastErrorText(),
                 LOG_ALWAYS, 0);
}

void writeRescanSignals() {
    const std::string directory = hostPath(fieldText(config.semaphorePath));
    const std::uint16_t mailer = config.mailerType;
    if (runStatistics.msgFilesChanged != 0 || netmailMovedOrKilled()) signalMailerRescan();
    if (mailer == MAILER_DBRIDGE) {
        const std::string here = directory.empty() ? platform::currentDirectory() : directory;
        if (runStatistics.hudsonWritten != 0) writeRescanSignal(here, "DBRIDGE.EMW", "Mail");
        if (runStatistics.sysopNetmailWritten != 0) writeRescanSignal(here, "DBRIDGE.NMW", "");
    }
}

void logStatistics() {
    char line[128];
    const RunStatistics& s = runStatistics;
    std::snprintf(line, sizeof line, "Netmail: %u,  Personal: %u,  Hudson: %u,  JAMbase: %u", s.netmailWritten,
                  s.personalWritten, s.hudsonWritten, s.jamWritten);
    logEntry(line, LOG_STATISTICS, 0);
    std::snprintf(line, sizeof line, "Msgbase net: %u, echo: %u, dup: %u, bad: %u", s.msgbaseNetmail, s.echoWritten,
                  s.dupesWritten, s.badWritten);
    logEntry(line, LOG_STATISTICS, 0);
}

// A run's end: whatever it wrote goes to disk (not under "Quick toss")
// before the mailer is told of new mail, since the mailer sends what it
// finds. A failure ends the run with a file error.
void makeRunDurable() {
    if (!makeWritesDurable() && runErrorCode == 0) runErrorCode = 2;
}

int shutDown() {
    makeRunDurable();
    logStatistics();
    writeRescanSignals();
    if (runErrorCode != 0) {
        screenNewLine();
        logEntry(exitText(runErrorCode), LOG_ALWAYS, 1);
    }
    if (mailBombStop != 0) {
        screenNewLine();
        logEntry("Mail bomb protection", LOG_ALWAYS, 5);
    }
    logActiveTime();
    screenRestoreCursor();
    writeBackConfig();
    // The run's last lines and the configuration written back go to disk
    // too: a run ends with all it wrote synced.
    const bool synced = makeWritesDurable();
    closeLockFile();
    if (!synced) return 1;
    return baseUpdateFailed != 0 ? 50 : 0;
}

// What a run before this one left unfinished: outgoing packets, netmail
// that Pack had committed to a packet but not yet killed or marked sent, the
// stores every program shares (the duplicate keys follow when they are
// opened), and bundles it could not announce.
void recoverUnfinishedWork() {
    recoverOutboundPackets();
    recoverPackedNetmail();
    // A Hudson base that cannot be settled now ends the run when it is opened.
    finishPendingRecoveries(hudsonWriter.base);
    announceLeftBundles();
}

// The steps of a command, in the order of the run.
void runCommandSteps(Command command, std::uint32_t switches, int argc, char** argv) {
    const bool tossOrScan = command == Command::Toss || command == Command::Scan;
    if (command == Command::Toss) runKind = RUN_TOSS;
    if (command == Command::Scan) runKind = RUN_SCAN;
    initPacketReader();
    loadNodeTable();
    setPacketNodeLookup(findNode);
    recoverUnfinishedWork();
    loadAreaTable(writeLocalNetmail);
    scanNetmailDirectory((switches & SWITCH_NO_AREAMGR) ? 1 : 0);
    if (command != Command::Mgr) retryPackingPackets();
    processBclFiles();
    if (command != Command::Mgr) baseUpdateFailed = static_cast<std::int16_t>(mergeWorkingBase(hudsonWriter.base));
    if (command != Command::Mgr) finishHudsonRelink(hudsonWriter.base);
    if (tossOrScan || command == Command::Import)
        runStatistics.firstNewHeader = measureHudsonBase(hudsonWriter);
    if (tossOrScan) loadDupeBase();
    switch (command) {
        case Command::Toss: return runToss(switches);
        case Command::Import: return runImport();
        case Command::Scan: return runScan(switches);
        case Command::Pack:
            runErrorCode = static_cast<std::int16_t>(packNetmail(argc, argv, switches));
            // A packet that could not be made into a bundle (or moved to its
            // packet directory) waits for the next run; the run ends with
            // "Close PKT write error" and errorlevel 1 all the same.
            if (runErrorCode == 0 && runStatistics.packetsNotHandedOn != 0) runErrorCode = 4;
            break;
        case Command::Mgr:
            // The requests were answered by the netmail scan above.
            break;
    }
    autoPassive();
    freePacketReader();
}

int runCommand(const CommandInfo& info, int argc, char** argv) {
    std::uint32_t switches = parseSwitches(argc, argv, info.allowedSwitches);
    initConfig(info.word, switches);
    runCommandSteps(info.command, switches, argc, argv);
    return shutDown();
}

int runMailProcessor(int argc, char** argv) {
    platform::terminalSetTitle(VERSION_STRING);
    screenInit();
    screenClear();
    showProgramBanner(VERSION_STRING);
    resetRunState();
    configDirectory = findConfigDirectory(argc > 0 ? argv[0] : nullptr);

    if (argc < 2 || asksForCommandList(argv[1])) return showUsage(GENERAL_USAGE);
    if (equalsNoCase(argv[1], "A") || equalsNoCase(argv[1], "ABOUT")) return showAbout();
    const CommandInfo* info = findCommand(argv[1]);
    if (!info) return refuseCommandWord(argv[1]);
    if (argc > 2 && asksForCommandUsage(argv[2])) return showUsage(info->usage);
    return runCommand(*info, argc, argv);
}

void installServices() {
    setPacketHandOn(packMailPacket);
    setAreaMgrHandoff({isAreaMgrName, processAreaMgrRequest});
    setBundleTableHook({clearRunBundles, isRunBundleTableFull, enterRunBundle});
    services.openFile = zarvoOpenFile;
    services.logEntry = zarvoLogEntry;
    services.yieldTimeSlice = zarvoYieldTimeSlice;
    // A run that ends on a fatal error still keeps the duplicate keys of the
    // packets it committed, and puts on disk what it wrote.
    setFatalExitHook([](std::uint16_t) {
        saveDupeBase();
        makeWritesDurable();
    });
}

// The run and its ways out: the exit code.
int runToItsEnd(int argc, char** argv) {
    try {
        return runMailProcessor(argc, argv);
    } catch (const RunExit& exit) {
        return exit.code;
    } catch (const std::bad_alloc&) {
        // Through the log's fatal path: logged, duplicate keys saved.
        try {
            logEntry("Not enough memory available", LOG_ALWAYS, 2);
        } catch (const RunExit& exit) {
            return exit.code;
        }
        return 2;
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform::faults::armFromEnvironment();
    setTimeZoneGmt();
    installServices();
    platform::raiseOpenFileLimit();
    const int exitCode = runToItsEnd(argc, argv);
    // Also after a run that ended on an error: no lock file outlives the run.
    closeLockFile();
    return exitCode;
}
