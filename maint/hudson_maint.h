// Maintenance of the Hudson base and the JAM areas: the commands Maint,
// Delete, Undelete and Move, the analysis pass that decides for every
// message whether it stays, with what number, board, reply links and text
// blocks, its report lines, and the JAM areas handed to JAM maintenance.
// The base itself is written by the rewrite (hudson_rewrite.h).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "msgbase/hudson_files.h"

// Maint's switches, and the internal ones of Delete (K) and Move (M);
// Undelete uses U.
constexpr std::uint32_t MAINT_BACKUP = 1u << ('B' - 'A');
constexpr std::uint32_t MAINT_RECOVER = 1u << ('C' - 'A');
constexpr std::uint32_t MAINT_PURGE = 1u << ('D' - 'A');
constexpr std::uint32_t MAINT_FORCE_IN_PLACE = 1u << ('F' - 'A');
constexpr std::uint32_t MAINT_HUDSON_ONLY = 1u << ('H' - 'A');
constexpr std::uint32_t MAINT_JAM_ONLY = 1u << ('J' - 'A');
constexpr std::uint32_t MAINT_DELETE_BOARD = 1u << ('K' - 'A');
constexpr std::uint32_t MAINT_MOVE = 1u << ('M' - 'A');
constexpr std::uint32_t MAINT_RENUMBER = 1u << ('N' - 'A');
constexpr std::uint32_t MAINT_IN_PLACE_WHEN_SHORT = 1u << ('O' - 'A');
constexpr std::uint32_t MAINT_PACK = 1u << ('P' - 'A');
constexpr std::uint32_t MAINT_MODIFIED_JAM_ONLY = 1u << ('Q' - 'A');
constexpr std::uint32_t MAINT_STRIP_RE = 1u << ('R' - 'A');
constexpr std::uint32_t MAINT_FIX_TEXT_LENGTH = 1u << ('T' - 'A');
constexpr std::uint32_t MAINT_UNDELETE = 1u << ('U' - 'A');
constexpr std::uint32_t MAINT_BAD_DATES_BOARDS = 1u << ('X' - 'A');

// What the analysis decided for one header of MSGHDR.BBS.
struct HeaderWork {
    std::uint32_t subjectKey = 0;
    std::uint16_t newNumber = 0;  // the message's number after this run
    std::uint16_t prevReply = 0;
    std::uint16_t nextReply = 0;
    std::uint16_t numBlocks = 0;  // after the text-length fix
};

// The analysis of the base, which the rewrite writes out.
struct MaintWork {
    std::uint32_t switches = 0;
    std::uint8_t moveFrom = 0, moveTo = 0;  // Move
    std::uint8_t deleteBoard = 0;           // Delete
    std::uint8_t undeleteBoard = 0;         // Undelete; 0 = every board (Maint /U)

    HudsonLastRead sysopLastRead{};
    HudsonMsgInfo oldInfo{}, newInfo{};
    std::uint32_t headers = 0, blocks = 0;  // of the old base
    std::vector<HeaderWork> work;           // one per header
    std::vector<bool> kept;                 // the header stays, with a valid text
    std::vector<bool> blockUsed;            // the text block belongs to a kept message
    std::vector<std::uint32_t> blockBase;   // used blocks before block 8e
    std::uint32_t validMessages = 0, usedBlocks = 0;

    struct Counts {
        unsigned alreadyDeleted = 0, undeleted = 0, deleted = 0, badBoard = 0, badDates = 0, badTextLength = 0,
                 crosslinked = 0, recovered = 0;
    } counts;

    // The position of old text block b in the packed MSGTXT.BBS.
    std::uint32_t newBlockPosition(std::uint32_t block) const;
};

// The commands; each ends its run normally or through a fatal logEntry.
// Delete and Undelete are given their board, Move its two boards.
void runMaint(const std::vector<std::string_view>& arguments, std::uint32_t switches);
void runDelete(const std::vector<std::string_view>& arguments);
void runUndelete(const std::vector<std::string_view>& arguments);
void runMove(const std::vector<std::string_view>& arguments);

// The preparation and analysis pass over the base (nothing is written).
void analyzeHudsonBase(MaintWork& work);

// The users' records of LASTREAD.BBS: none on a node without users (no
// file, or an empty one). A damaged file ends the run with exit code 1,
// naming it.
std::vector<HudsonLastRead> readLastRead();
