// CrashMail II (Debian package crashmail), a tosser of its own, as the peer
// that receives our packets: a small crashmail system laid out in a
// directory, with one link and *.msg or JAM areas, tossing what lies in its
// inbound: packets, and zip bundles. Its paths are kept short: crashmail
// cuts longer ones silently.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"

struct CrashmailSetup {
    std::string aka;              // its own address, e.g. "2:280/6"
    std::vector<std::string> otherAkas;  // further own addresses, e.g. a point it keeps the mail of
    std::string link;             // the system that sends it packets
    std::string linkPassword;     // the packet password it expects from the link
    std::vector<std::string> areas;
    std::vector<std::string> exports;  // besides the link, who gets each area's mail
    bool jamAreas = false;        // JAM bases instead of *.msg folders
    int dupeEntries = 200;
    std::string dupeMode = "IGNORE";  // or BAD, KILL
    std::string exportPacker;     // "ZIP": the exports get their packets in zip bundles
    // With a password the link's netmail to "AreaFix" changes its links to
    // the areas (all of group A) and gets the answer back; offeredAreas are
    // areas the link may connect and is not linked to yet.
    std::string areafixPassword;
    std::vector<std::string> offeredAreas;
};

class CrashmailNode {
public:
    // Lays out the system in root (ending in '/'): its folders and its
    // configuration file.
    CrashmailNode(const std::string& root, const CrashmailSetup& setup);

    std::string inbound() const { return root_ + "in/"; }
    // The folder (ending in '/') or the JAM base path of an area.
    std::string area(const std::string& tag) const;
    // `environment` entries replace or add variables, e.g. ZIPOPT for its zip.
    ProgramResult toss(const std::vector<std::pair<std::string, std::string>>& environment = {}) const;
    std::string log() const;

private:
    std::string root_;
    bool jam_;
};

// The text of every *.msg in a directory (ending in '/') after its 190-byte
// header, by name.
std::map<std::string, std::string> storedMessages(const std::string& directory);
