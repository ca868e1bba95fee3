// Scan: sends out what local users wrote. Echomail written in the JAM bases
// and the Hudson base goes, with tear, origin, AREA, SEEN-BY and PATH lines,
// into the packets of the area's links; netmail written on a Hudson netmail
// board moves to the netmail directory. The lists that message editors keep
// of new messages (ECHOMAIL.JAM, ECHOMAIL.BBS, NETMAIL.BBS) are read first;
// a list entry that leads nowhere, the option "Scan always" or /S make it a
// full scan. Each message is marked sent in its base once what carries it
// has been committed (scan_batch.h).
#pragma once

#include <cstdint>

// Scan's switches.
constexpr std::uint32_t SCAN_ECHOMAIL_ONLY = 0x10;    // /E
constexpr std::uint32_t SCAN_HUDSON_ONLY = 0x80;      // /H
constexpr std::uint32_t SCAN_JAM_ONLY = 0x200;        // /J
constexpr std::uint32_t SCAN_NETMAIL_ONLY = 0x2000;   // /N
constexpr std::uint32_t SCAN_EVERYTHING = 0x40000;    // /S

// The Scan body, after the common start of a run and the duplicate
// database's load: the JAM part, the Hudson part and the end of the run's
// stores. Failures set runErrorCode.
void runScan(std::uint32_t switches);
