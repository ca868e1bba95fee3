// The small node that the whole-program targets run ZARVO2 and MUDREY2 on,
// laid out afresh in the scratch directory for every input: a Hudson area
// (board 1), a JAM area, a pass-through area linked to two systems, areas
// that keep or drop SEEN-BYs (boards 5 and 6), the netmail, bad and
// duplicate boards (2, 3 and 4) and the netmail directory. Every area is
// open to the area manager, in group A; the first link, in group A too,
// manages its areas with the AreaMgr password "SECRET" and may rescan,
// maintain others and have areas asked from the uplink, which serves group
// A and whose areas list is UPLINK.NA. Outgoing packets go uncompressed
// into each link's packet directory.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/address.h"
#include "tools/lib/node_layout.h"

constexpr NodeAddress FUZZ_NODE{2, 280, 1, 0};
constexpr NodeAddress FUZZ_LINK_A{2, 280, 5, 0};
constexpr NodeAddress FUZZ_LINK_B{2, 280, 6, 0};
constexpr NodeAddress FUZZ_UPLINK{2, 280, 9, 0};
constexpr const char* FUZZ_AREAMGR_PASSWORD = "SECRET";

// The node's directories; the first call also points $ZARVO at it and
// quiets the screen.
const NodeLayout& fuzzNode();
// Empties the scratch directory and lays the node out; a failure aborts.
void layOutFuzzNode();
// The JAM area's base: its path without extension, and the extensions of its files.
std::string fuzzJamBase();
constexpr const char* JAM_EXTENSIONS[] = {".jhr", ".jdt", ".jdx", ".jlr"};

// The node's log, for the word with which a check aborts.
std::string fuzzNodeLog();

// A file of the node from a part of the input; an empty part leaves it out.
void writeFilePart(const std::string& path, std::string_view bytes);
// A part of the input that names files of the node (a journal, a scan
// list), with "~/" standing for the node's directory. A part that could
// name a file outside the node (an absolute path of its own, "..") is
// refused: nullopt.
std::optional<std::string> withNodePaths(std::string_view part);

// The command line of a run: the program's name, then the words of the
// text, split at blanks (at most 16).
std::vector<std::string> commandLine(const char* program, std::string_view text);
// Whether the command word is one of these, case ignored.
bool runsOneOf(const std::vector<std::string>& words, std::initializer_list<const char*> commands);
// Runs a program's main in-process on the command line; a run that ends
// early has its lock let go, as the end of the process would. Then checks
// that no file of the node is left open. The run's exit code.
int runProgram(int (*programMain)(int, char**), std::vector<std::string> words);
