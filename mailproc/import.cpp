#include "mailproc/import.h"

#include <string>

#include "mailproc/auto_passive.h"
#include "mailproc/hudson_run.h"
#include "mailproc/netmail_dir.h"
#include "mailproc/packet_reader.h"
#include "mailproc/run_state.h"
#include "mailproc/run_tables.h"
#include "mailproc/tosser.h"
#include "platform/names.h"
#include "shared/config.h"
#include "shared/files.h"
#include "shared/kludges.h"
#include "shared/log.h"
#include "shared/packet_commit.h"
#include "shared/screen.h"
#include "shared/services.h"
#include "shared/text_field.h"

namespace {

// Mail for the file-area managers stays for them.
bool isForFileManager(std::string_view to) {
    for (std::string_view prefix : {"ALLFIX", "FILEFIX", "FILEMGR", "RAID", "FFGATE"})
        if (to.size() >= prefix.size() && equalsNoCase(to.substr(0, prefix.size()), prefix)) return true;
    return false;
}

// Where one netmail goes: a Hudson board, or why it stays where it is
// (empty for mail that is not ours to import).
struct ImportTarget {
    int board = -1;
    std::string_view staysBecause;
};

ImportTarget importTarget(MessageBuffer& message) {
    std::string_view to = fieldText(message.to);
    if (equalsNoCase(to, "SysOp")) {
        setFieldText(message.to, fieldText(config.sysopName));
        to = fieldText(message.to);
    }
    if (findAka(message.destination) < 0 || isForFileManager(to)) return {};
    const bool forSysop = equalsNoCase(to, fieldText(config.sysopName)) || isPersonalUserName(to);
    if (!(config.msgBaseOptions & MB_IMPORT_NETMAIL_TO_SYSOP) && forSysop)
        return {-1, "to the SysOp, and \"Imp. netmail to SysOp\" is off"};
    const int board = getNetmailBoardForAka(message.destination);
    if (board < 0) return {-1, "no netmail board is set for that address"};
    return {board, {}};
}

void prepareForImport(MessageBuffer& message) {
    const std::string_view subject = fieldText(message.subject);
    if ((message.attribute & MSG_FILE_ATTACH) && subject.find('\\') == std::string_view::npos &&
        subject.find('/') == std::string_view::npos) {
        const std::string inbound(fieldText(config.inboundPath));
        if (inbound.size() + subject.size() < 72) setFieldText(message.subject, inbound + std::string(subject));
    }
    if (config.mailOptions & MAIL_SET_PVT_ON_IMPORT) message.attribute |= MSG_PRIVATE;
}

// The commit point of an imported netmail: its file goes or, when it cannot
// be deleted, is made read-only, which Import passes over and which ends
// the unit as a deletion would (it is part of the marks the commit names the
// file by). false, logged, when neither could be
// done.
bool giveUpImportedFile(const std::string& path) {
    if (deleteFile(path) == 0 || platform::setReadOnly(path)) return true;
    logEntry("Can't delete or lock imported netmail " + path, LOG_ALWAYS, 0);
    return false;
}

// Stores one netmail with its file as the unit of work: the base commits
// naming the file, and the file goes once that is on disk. A stop before it
// went takes the message back (at the close, or at the next start), and the
// next Import takes the file again; once it is gone the message stays. Its
// going is on disk before the next commit takes the place of this one.
bool importMessage(MessageBuffer& message, std::uint32_t number, int board, const std::string& path) {
    const std::string unit = inboundPacketTag(path);
    if (beginHudsonUnit(hudsonWriter, unit) != 0) {
        runErrorCode = 2;
        return false;
    }
    if (writeHudsonMessage(hudsonWriter, message, static_cast<std::uint16_t>(board), 1) != 0) {
        runErrorCode = 16;
        return false;
    }
    if (commitHudsonBase(hudsonWriter, unit) != 0 || !makeWritesDurable() || !giveUpImportedFile(path)) {
        runErrorCode = 2;
        return false;
    }
    logEntry("Importing msg #" + std::to_string(number) + " from " + formatNodeAddress(message.origin) + " to " +
                 formatNodeAddress(message.destination) + " (board #" + std::to_string(board) + ")",
             LOG_NET_IMPORT, 0);
    ++runStatistics.msgbaseNetmail;
    if (!makeWritesDurable()) runErrorCode = 2;
    return true;
}

}  // namespace

void runImport() {
    openHudsonForToss(hudsonWriter, 0);
    screenPrint("Importing netmail messages\n\n");
    const std::string directory = hostPath(fieldText(config.netmailPath));
    bool any = false;
    for (const platform::DirEntry& file : findFiles(directory, "*.MSG", 0)) {
        if (runErrorCode != 0 || mailBombStop != 0) break;
        const std::uint32_t number = msgFileNumber(file.name);
        // Only the plain spelling of N ("012.MSG" is not message 12).
        if (number == 0 || !equalsNoCase(file.name, std::to_string(number) + ".MSG")) continue;
        if ((file.attributes & 0x1F) != 0) continue;
        MessageBuffer& message = *currentMessage;
        if (readMsgFile(message, number) != 0) continue;
        const ImportTarget target = importTarget(message);
        // Named whatever the log categories: else Import would seem to do nothing.
        if (!target.staysBecause.empty())
            logNetmailLeft(number, message.destination, "not imported", target.staysBecause, LOG_ALWAYS);
        if (target.board < 0) continue;
        prepareForImport(message);
        any = importMessage(message, number, target.board, directory + file.name) || any;
    }
    if (any) screenNewLine();
    closeHudsonForToss(hudsonWriter);
    autoPassive();
    freePacketReader();
    saveAreaTimes();
    releaseMessageBuffers();
    baseUpdateFailed = static_cast<std::int16_t>(mergeWorkingBase(hudsonWriter.base));
    linkHudsonAfterImport();
}
