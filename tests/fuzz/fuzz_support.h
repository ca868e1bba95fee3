// What the fuzz targets share: a scratch directory of the process's own, a
// screen that keeps quiet, and an input taken apart into the several files
// or texts a reader works on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/text_field.h"

// Between the parts of an input; the dictionary of every target holds it.
constexpr std::string_view PART_SEPARATOR = "\n--8<--\n";

// The first count parts of the input, split at PART_SEPARATOR; the last one
// runs to the end of the input, parts the input lacks are empty.
std::vector<std::string_view> splitParts(const std::uint8_t* data, std::size_t size, std::size_t count);

// A directory of this process under $TMPDIR (else /tmp), ending in '/',
// removed when the process exits normally.
const std::string& scratchDirectory();

// A path in a fixed-width field of a record (the configuration keeps 47
// characters) that was cut short aborts the fuzzer with a word on TMPDIR: a
// target must never run on the wrong directory.
[[noreturn]] void pathTooLong(const std::string& path);
template <std::size_t N>
void checkPathField(const char (&field)[N], const std::string& path) {
    if (fieldText(field) != path) pathTooLong(path);
}
template <std::size_t N>
void setPathField(char (&field)[N], const std::string& path) {
    setFieldText(field, path);
    checkPathField(field, path);
}

// Empties the scratch directory.
void clearScratchDirectory();
// Writes the file anew with the bytes; a failure aborts the fuzzer.
void writeBytes(const std::string& path, std::string_view bytes);

// A journal a stopped run left, from a part of the input. A part that begins
// with the line JOURNAL_WRITE is written through the journal writer
// (platform::JournalFile), as a run writes it: each text that follows a
// JOURNAL_WRITE line, up to the next such line, in turn. Words on those lines
// say what befell the file: "torn N" stops the run in that write, after the
// first N bytes of it that changed the file reached the disk; "flip N"
// damages the byte at offset N (modulo the size) of the file left. Any other
// part is the file's bytes as they are; an empty one leaves it out. A
// failure aborts the fuzzer.
constexpr std::string_view JOURNAL_WRITE = "=write";
void writeJournalPart(const std::string& path, std::string_view part);

// Screen rows go nowhere.
void quietScreen();
