// MUDREY2, the maintenance program: banner, start-up, the command word with
// its usage texts and switches, and the end of every run.
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "maint/add_new.h"
#include "maint/export.h"
#include "maint/hudson_maint.h"
#include "maint/msgm.h"
#include "maint/notify.h"
#include "maint/post.h"
#include "maint/services.h"
#include "maint/sort_stat.h"
#include "maint/startup.h"
#include "platform/faults.h"
#include "platform/terminal.h"
#include "shared/build_info.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/screen.h"
#include "shared/services.h"

namespace {

using Lines = std::vector<std::string>;

// This list is kept in step with COMMANDS by hand. About stands here without a row there, because
// runMudrey answers it before the table is searched.
const Lines GENERAL_USAGE = {
    "Usage:   MUDREY2 <command> [parameters]",
    "",
    "Commands:",
    "",
    "    Maint     Message base maintenance (also updates reply chains)",
    "    Delete    Delete all messages in one board",
    "    Undelete  Undelete all messages in one board           (Hudson only)",
    "    Post      Post a file as a netmail or echomail message",
    "    Export    Export messages in a board to a text file    (Hudson only)",
    "    Move      Move messages from one board to another      (Hudson only)",
    "    Sort      Sorts messages in the message base           (Hudson only)",
    "    Stat      Generate message base statistics             (Hudson only)",
    "    Notify    Send a status message to selected nodes",
    "    MsgM      *.MSG maintenance",
    "    AddNew    Add new areas found during ZARVO2 Toss",
    "    About     Show the version and what the program was built for",
    "",
    "Enter 'MUDREY2 <command> ?' for more information about [parameters]",
};

// The fourteen letters explained here are the ones the Maint row of COMMANDS allows. A new switch
// has to be added in both places: a letter that is only in this text is missing from the mask
// handed to the parser.
const Lines MAINT_USAGE = {
    "Usage:   MUDREY2 Maint [JAM areas][/H][/J][/Q][/C][/D][/N][/P][/R][/T][/U][/X]",
    "Switches:                                                         [/B][/F][/O]",
    "",
    "    /H   Process Hudson base only",
    "    /J   Process JAM message bases only     /Q   Process only modified JAM areas",
    "",
    "    /C   reCover messages in undefined boards (Hudson only)",
    "    /D   Delete messages using the information in the Area Manager",
    "    /N   reNumber the message base (Hudson only)",
    "    /P   Pack (remove deleted messages) (Hudson only)",
    "    /R   Remove \"Re:\" from subject lines",
    "    /T   Fix bad text length info in MsgHdr.BBS (Hudson only)",
    "    /U   Undelete all deleted messages in all boards (Hudson only)",
    "    /X   Delete messages with bad dates or bad board numbers (Hudson only)",
    "",
    "    /B   keep .Bak files      (only in combination with /P)",
    "    /F   Force overwrite mode (only in combination with /P, Hudson only)",
    "    /O   Overwrite existing message base only if short of disk space",
    "         (only in combination with /P, Hudson only)",
};

// The file and the area tag are the two arguments the Post row of COMMANDS demands. The options
// with a dash have no letters in that row; runPost deals with them.
const Lines POST_USAGE = {
    "Usage:",
    "",
    "    MUDREY2 Post <file>|- <area tag> [options] [/C] [/D] [/H] [/P]",
    "",
    "Options with defaults:",
    "",
    "    -from <name>     SysOp name as defined in Kelpin",
    "    -to <name>       'All'",
    "    -subj <subject>  <file name>",
    "    -dest <address>  (netmail only)",
    "    -aka <number>    Board dependant (netmail only)",
    "",
    "Switches:",
    "",
    "    /C   Crash status  (netmail only)",
    "    /H   Hold status   (netmail only)",
    "    /D   Direct status (netmail only)",
    "    /K   Kill/sent     (netmail directory: always set)",
    "    /P   Private status",
    "    /R   File request       (netmail only)",
    "    /F   File attach        (netmail only)",
    "    /E   Erase sent file    (file attach)",
    "    /T   Truncate sent file (file attach)",
};

const Lines EXPORT_USAGE = {
    "Usage:",
    "",
    "    MUDREY2 Export <area name> <file name> [/D] [/F] [/T] [/S] [/X] [/P] [/K]",
    "",
    "    <area tag>   Name of the area to export",
    "    <file name>  Name of file to export messages to",
    "",
    "Switches:",
    "",
    "    /D           Omit 'Date' line",
    "    /F           Omit 'From' line",
    "    /T           Omit 'To' line",
    "    /S           Omit 'Subject' line",
    "    /X           Omit message text",
    "    /P           Exclude private messages",
    "    /K           Show kludges",
};

// The node list may be left out, so the Notify row demands no arguments and the bare command runs
// at once instead of showing this text.
const Lines NOTIFY_USAGE = {
    "Usage:",
    "",
    "    MUDREY2 Notify [<node> [<node> ...] [/A|/N]",
    "",
    "    [<node>]  Node number(s) of systems to send reports to.",
    "              Wildcards are allowed. If omitted, * (all nodes) is assumed.",
    "              If wildcards are used, only qualified nodes that are marked",
    "              in the Node Manager will receive a notify message.",
    "Switches:",
    "",
    "    /A   Send Area Status report",
    "    /N   Send Node Status report",
};

// A new value needs a row in COMMANDS to be reachable and a case in runCommandSteps. The switch
// there has no default, so a value without a case would end the run normally with nothing done.
enum class Command { Maint, Delete, Undelete, Move, Sort, Stat, Notify, Post, Export, MsgM, AddNew };

// One row holds what is needed to check a command line before the command starts, so that
// asksForHelp and runCommand can treat the commands alike.
struct CommandInfo {
    Command command;
    const char* word;  // also the log header's word
    // The short form of the word. It has to be unique, because findCommand returns the first row
    // that matches, and it can't be A, which runMudrey takes for About. Move is V and Sort is T,
    // since M and S belong to Maint and Stat.
    const char* letter;
    const char* switches;  // the letters allowed; nullptr: switches are not parsed
    Lines usage;
    int argumentsNeeded = 0;  // besides the switches; fewer show the usage
};

// Has to stay below the usage texts: objects at namespace level are initialized from top to bottom
// within a file, and the rows copy those texts. A row that leaves out the last value needs 0
// arguments.
const CommandInfo COMMANDS[] = {
    {Command::Maint, "MAINT", "M", "BCDFHJNOPQRTUX", MAINT_USAGE},
    {Command::Delete, "DELETE", "D", nullptr, {"Usage:", "", "    MUDREY2 Delete <board>", ""}, 1},
    {Command::Undelete, "UNDELETE", "U", nullptr, {"Usage:", "", "    MUDREY2 Undelete <board>", ""}, 1},
    {Command::Move, "MOVE", "V", nullptr, {"Usage:", "", "    MUDREY2 Move <old board> <new board>", ""}, 2},
    {Command::Sort, "SORT", "T", "A",
     {"Usage:", "", "    MUDREY2 Sort [/A]", "", "Switches:", "", "    /A   Sort ALL messages",
      "         WARNING: It is NOT possible to sort all messages",
      "         and still have correct lastread pointers!"}},
    {Command::Stat, "STAT", "S", nullptr, {"Usage:", "", "    MUDREY2 Stat", ""}},
    {Command::Notify, "NOTIFY", "N", "AN", NOTIFY_USAGE},
    {Command::Post, "POST", "P", "CDEFHKPRT", POST_USAGE, 2},
    {Command::Export, "EXPORT", "E", "DFKPSTX", EXPORT_USAGE, 2},
    {Command::MsgM, "MSGM", "G", "N",
     {"Usage:", "", "    MUDREY2 MsgM [-net] [-sent] [-rcvd] [-pmail] [/N]", "", "Options:", "",
      "    [-net]    Netmail directory", "    [-sent]   Sent messages directory",
      "    [-rcvd]   Received messages directory", "    [-pmail]  Personal mail directory", "", "Switches:", "",
      "    /N   Renumber messages"}},
    {Command::AddNew, "ADDNEW", "W", "A",
     {"Usage:", "", "    MUDREY2 AddNew [/A]", "", "Switches:", "", "    /A   AutoUpdate config files"}},
};

// Joins the bits of the letters with OR, so their order and repeats make no difference: "AN" gives
// switchOf('A') | switchOf('N'). The pointer must not be null; runCommand tests the row's switches
// before it calls this.
std::uint32_t switchMask(const char* letters) {
    std::uint32_t mask = 0;
    for (const char* c = letters; *c != '\0'; ++c) mask |= switchOf(*c);
    return mask;
}

void printLines(const Lines& lines) {
    for (const std::string& line : lines) {
        screenPrint(line);
        screenNewLine();
    }
}

// Asking for help counts as success, hence the 0; refuseCommandWord prints through here too but
// returns its own code. The cursor is restored here because a usage text ends the run before the
// last steps of runCommand.
int showUsage(const Lines& usage) {
    printLines(usage);
    screenRestoreCursor();
    return 0;
}

// A command word the program does not know: the word, then the list of
// commands, and the exit code of a bad switch.
int refuseCommandWord(std::string_view word) {
    showUnknownCommand(word);
    showUsage(GENERAL_USAGE);
    return static_cast<int>(EXIT_BAD_SETUP);
}

int showAbout() {
    // The build macros have to be string literals, since they are joined to the text in front of
    // them at compile time.
    printLines({"About Mudrey:", "", "    Version          : Zarvo/2 1.60", "    Operating system : Linux",
                "    Processor        : " ZARVO_BUILD_PROCESSOR, "    Compiled on      : " ZARVO_BUILD_DATE});
    screenRestoreCursor();
    return 0;
}

// The word must match whole, in either case: "m" and "Maint" find the same row, "Mai" finds none.
// The result points into COMMANDS and stays valid for the whole run.
const CommandInfo* findCommand(std::string_view word) {
    for (const CommandInfo& info : COMMANDS)
        if (equalsNoCase(word, info.letter) || equalsNoCase(word, info.word)) return &info;
    return nullptr;
}

// argc counts the program and the command word too.
bool lacksArguments(const CommandInfo& info, int argc) { return argc - 2 < info.argumentsNeeded; }

// Looks at the command line with its switches still in it. Delete alone has argc 2, and 2 - 2 = 0
// is below the 1 it needs, so its usage is shown; Maint alone needs 0 and goes on. A request for
// help is seen only as the first argument, and argc > 2 makes sure that there is one.
bool asksForHelp(const CommandInfo& info, int argc, char** argv) {
    return lacksArguments(info, argc) || (argc > 2 && asksForCommandUsage(argv[2]));
}

void runCommandSteps(const CommandInfo& info, int argc, char** argv, std::uint32_t switches) {
    // argc must be at least 2, or the range would run backwards; runMudrey turns shorter command
    // lines away. The views point into argv, which outlives the command.
    const std::vector<std::string_view> arguments(argv + 2, argv + argc);
    switch (info.command) {
        case Command::Maint: return runMaint(arguments, switches);
        case Command::Delete: return runDelete(arguments);
        case Command::Undelete: return runUndelete(arguments);
        case Command::Move: return runMove(arguments);
        case Command::Stat: return runStat();
        case Command::Sort: return runSort(switches);
        case Command::Post: return runPost(arguments, switches);
        case Command::Export: return runExport(arguments, switches);
        case Command::MsgM: return runMsgM(arguments, switches);
        case Command::Notify: return runNotify(arguments, switches);
        case Command::AddNew: return addNewAreas(switches);
    }
}

// What the run wrote goes to disk before it ends: the mailer sends what it
// finds, and a power cut keeps only what was synced. A run that ends on a
// fatal error syncs in its log service.
void keepWhatWasWritten() {
    // The exit code makes the failure count: without it the run would go on to return 0 although
    // its files may not be on disk.
    if (!makeWritesDurable()) logEntry("Can't write the files of this run to disk", LOG_ALWAYS, EXIT_FILE_ERROR);
}

// The command line is checked whole before the configuration is read and
// the run lock taken: a usage text or a refusal answers at once, also while
// another program holds the lock, and touches no file.
int runCommand(const CommandInfo& info, int argc, char** argv) {
    // A row without letters skips the parser, and its command runs with no switch set.
    std::uint32_t switches = info.switches ? mudrey::parseSwitches(argc, argv, switchMask(info.switches)) : 0;
    if (lacksArguments(info, argc)) return showUsage(info.usage);
    startMudrey();
    openMudreyLog(info.word, switches);
    // Goes before the command's own steps, so that leftovers of a stopped run are dealt with
    // before new work is put on top of them.
    finishStoppedRuns();
    runCommandSteps(info, argc, argv, switches);
    keepWhatWasWritten();
    waitPastLastSerial();
    screenRestoreCursor();
    return 0;
}

int runMudrey(int argc, char** argv) {
    platform::terminalSetTitle(MUDREY_VERSION);
    screenInit();
    screenClear();
    showProgramBanner(MUDREY_VERSION);
    // A program can be started with an empty argv, so argv[0] is read only when argc says it
    // exists.
    configDirectory = findConfigDirectory(argc > 0 ? argv[0] : nullptr);

    // The test of argc comes first and guards the reads of argv[1] here and below.
    if (argc < 2 || asksForCommandList(argv[1])) return showUsage(GENERAL_USAGE);
    // Has to come before findCommand: the table has no row for About, so the word would be refused
    // as unknown.
    if (equalsNoCase(argv[1], "A") || equalsNoCase(argv[1], "ABOUT")) return showAbout();
    const CommandInfo* info = findCommand(argv[1]);
    if (!info) return refuseCommandWord(argv[1]);
    if (asksForHelp(*info, argc, argv)) return showUsage(info->usage);
    return runCommand(*info, argc, argv);
}

// The run and its ways out: the exit code.
int runToItsEnd(int argc, char** argv) {
    // RunExit carries the exit code of a run that ends deep inside a command. Catching it here
    // lets the stack unwind, so destructors run, and brings control back to main, which closes the
    // lock file.
    try {
        return runMudrey(argc, argv);
    } catch (const RunExit& exit) {
        return exit.code;
    } catch (const std::bad_alloc&) {
        // An exception thrown inside a handler is not caught by the handlers beside it. The log
        // entry has an exit code and may itself end in RunExit, so it needs a try of its own.
        try {
            logEntry("Not enough free memory", LOG_ALWAYS, EXIT_NO_MEMORY);
        } catch (const RunExit& exit) {
            return exit.code;
        }
        // Reached when logEntry returns instead of throwing; the exit code is the same reason in
        // both cases.
        return EXIT_NO_MEMORY;
    }
}

}  // namespace

// The services are installed before the run starts, because it may have to log at an early point,
// even from its own handler for a lack of memory.
int main(int argc, char** argv) {
    platform::faults::armFromEnvironment();
    setTimeZoneGmt();
    installMudreyServices();
    const int exitCode = runToItsEnd(argc, argv);
    // Also after a run that ended on an error: no lock file outlives the run.
    closeLockFile();
    return exitCode;
}
