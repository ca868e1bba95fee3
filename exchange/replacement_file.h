// A file of another program that AutoExport rebuilds. It is written under a
// temporary name in the same directory and put in place of the old file only
// when every write, the sync and the close succeeded, so that a full disk or
// a stop never leaves a BBS, editor or mailer with a file cut short.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class ReplacementFile {
public:
    // The file `name` in `directory`; an existing file whose name differs
    // only in case is the one replaced.
    ReplacementFile(std::string_view directory, std::string_view name);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the temporary file; false when it cannot be created.
    bool create();
    // Appends; a failure is kept and fails finish().
    void write(const void* data, std::size_t count);
    void write(std::string_view text) { write(text.data(), text.size()); }
    // Syncs and closes the temporary file: true when everything was written.
    bool finish();
    // Renames the finished file over the old one; true when it is in place.
    bool install();

    // The temporary name: the name with '$' for the first character of its
    // extension (MESSAGES.RA is written as MESSAGES.$A).
    static std::string temporaryName(std::string_view name);

private:
    void discard();

    std::string target_;
    std::string temp_;
    int handle_ = -1;
    bool created_ = false;
    bool ok_ = true;
    bool finished_ = false;
    bool installed_ = false;
};
