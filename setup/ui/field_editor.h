// The one-line editor through which all typed input of the configuration
// program goes: it filters keys by the field's item type and checks paths,
// file names, JAM bases, e-mail addresses and Pack Manager routing lines on
// Enter. Beside it, the check of one node mask of a routing line and the
// reading of an address typed relative to an AKA.
//
// Paths are native: '\' typed becomes '/', a directory gains a final '/',
// and path fields keep the case they were typed in. They are stored from the
// root ("~" being the home directory, "~user" that user's), so that a program
// started elsewhere finds the same files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/address.h"

// Set when the last edit asked about a JAM base name of more than 8 characters.
extern bool jamNameQuestioned;

// Edits the NUL-terminated text in `buffer` (`size` bytes, so at most
// size - 1 characters) in the field at (x, y). Returns 13 after Enter, with
// the checked text in the buffer and the rest of its `size` bytes NUL;
// a refused text leaves an empty one, or the old one in a JAM base field.
// Returns 27 after Esc with the buffer as it was.
int editTextField(char* buffer, int size, int x, int y, std::uint16_t typeFlags);

constexpr std::uint16_t NODE_MASK_INVALID = 0xFFFF;
// One node mask of a routing line; `level` carries how much of an address
// the masks before it in the same list gave (0 at the start of a list).
std::uint16_t validateNodeMask(std::string_view mask, int& level, bool wildcards, bool hashAllowed);
// The first fault of a routing line as its question, or an empty text.
std::string routingLineFault(std::string_view line);

// A typed address, its missing parts from the AKA `akaIndex` (else the main
// address); all zero for an empty text, none when the text is not an
// address, zone 0 included (the user was told).
std::optional<NodeAddress> parseNodeAddress(std::string_view text, int akaIndex);
