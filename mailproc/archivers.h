// The external archive programs. The mail processor never compresses or
// decompresses anything itself: it tells from a bundle's first bytes which
// archiver made it, fills the placeholders of the configured archiver line,
// runs the program with an argument vector (never through a shell) and waits
// for it. Inbound bundles are unpacked into a private directory, from which
// only plain packet files reach the inbound directory.
//
// Placeholders of a configured line, each replaced inside the word that
// holds it (a value never splits into more words): "%a" the archive (the
// bundle), "%f" the file list (the packet when packing, the target directory
// when unpacking), "%p" an extra path (a node's "PKT path" when packing).
// A line without any placeholder gets the archive and the file list added.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/names.h"

// detectArchiveType's results beside the ArchiveMethod values.
constexpr std::uint8_t ARCHIVE_UNRECOGNISED = 0xFF;
constexpr std::uint8_t ARCHIVE_UNREADABLE = 0xFE;  // cannot be opened, or fewer than 2 bytes

// The longest argument list an archiver line may grow to.
constexpr std::size_t MAX_ARCHIVER_ARGUMENTS = 256;

// Where an inbound bundle is unpacked, inside the inbound directory: made
// afresh for each bundle and removed after it; whatever else stands under
// its name (a link above all) is removed itself, never followed.
constexpr const char* UNPACK_DIRECTORY = ".zarvo-unpack";
// A bundle whose packets all lie unpacked in the private directory is moved
// here, out of the bundle search, before its packets go to the inbound; it
// is deleted once they all have. Until then its packets exist only in the
// private directory, so none is ever tossed twice and none is lost.
constexpr const char* UNPACKED_BUNDLE = ".zarvo-unpack.bundle";

// "ARC" to "JAR" for the methods 0 to 10, as messages name them; empty for
// any other value.
std::string_view archiveMethodLabel(std::uint8_t method);

// A configured archiver line taken apart.
struct ProgramCommand {
    std::string program;                 // the program's path
    std::vector<std::string> arguments;  // the words after it, placeholders unfilled
};

// Takes the line apart and finds its program (see platform::findProgram). A
// line without a word, a program that cannot be found, and a program inside
// the inbound directory (it may have arrived with mail) log "%s not found"
// and give -1; else 0.
int splitProgramCommand(std::string_view line, ProgramCommand& command);

// The ArchiveMethod of the archiver that made the file, from its first 29
// bytes; ARCHIVE_UNRECOGNISED or ARCHIVE_UNREADABLE (also for anything that
// is not a regular file, or is a symbolic link).
std::uint8_t detectArchiveType(const std::string& path);

// Runs the command with its placeholders filled: archive for "%a", files less
// a trailing separator for "%f", and, when an extra path is given, that path
// less a trailing separator for "%p". A word that a placeholder leaves empty
// is dropped. The program runs in workingDirectory when one is given. 0 when
// it ran and returned errorlevel 0; 1 on any failure, which is logged.
int runArchiver(std::string_view label, const ProgramCommand& command, const std::string& archive,
                std::string_view files, std::optional<std::string_view> extraPath,
                const std::string& workingDirectory = "");

// Unpacks one inbound bundle with the decompression line of its method (or
// the general unpacker) and moves the packets it held into the inbound
// directory. A bundle that could not be unpacked or held no packet or
// conference list stays where it is and gives nothing; one that did is taken
// over and its packets delivered (finishUnpackedBundle). Every outcome is
// logged; nothing here stops the run.
void unpackBundle(const std::string& path, const platform::DirEntry& fileInfo);
// Finishes what an earlier unpack left, in this run or one that was
// stopped: the packets of a bundle taken over go from the private directory
// to the inbound, then the bundle is deleted; anything else in the private
// directory is the output of an unpack that never took its bundle over, and
// goes. false while packets wait there (one could not be moved) or the
// private directory cannot be cleared.
bool finishUnpackedBundle();
