/*
 * Writes the new content to a temporary file in the target's directory and then swaps it in by a
 * rename. The calls run in the order create, write, finish, install, since finish clears handle_
 * and sets the flag that install requires. The destructor removes a created file that was not
 * installed.
 */
#include "exchange/replacement_file.h"

#include "platform/file.h"
#include "platform/names.h"
#include "shared/files.h"
#include "shared/services.h"

ReplacementFile::ReplacementFile(std::string_view directory, std::string_view name)
    : target_(platform::resolveName(makePath("", directory, ""), name)),
      temp_(makePath("", directory, temporaryName(name))) {}

ReplacementFile::~ReplacementFile() {
    if (created_ && !installed_) discard();
}

std::string ReplacementFile::temporaryName(std::string_view name) {
    std::string temp(name);
    std::size_t dot = temp.rfind('.');
    // A name with nothing after its last dot has no character to overwrite: NAME becomes NAME.$.
    if (dot == std::string::npos || dot + 1 == temp.size()) return temp + ".$";
    temp[dot + 1] = '$';
    return temp;
}

bool ReplacementFile::create() {
    handle_ = openFile(temp_, platform::OPEN_WRITE | platform::OPEN_CREATE | platform::OPEN_TRUNCATE |
                                  platform::DENY_WRITE,
                       platform::MODE_SHARED);
    created_ = handle_ >= 0;
    return created_;
}

void ReplacementFile::write(const void* data, std::size_t count) {
    if (ok_ && handle_ >= 0) ok_ = platform::writeFile(handle_, data, count) >= 0;
}

bool ReplacementFile::finish() {
    if (handle_ < 0) return false;
    ok_ = ok_ && platform::syncFile(handle_);
    // The close stands before && ok_ so that it also runs after a failed write.
    ok_ = platform::closeFile(handle_) == 0 && ok_;
    handle_ = -1;
    finished_ = ok_;
    return ok_;
}

bool ReplacementFile::install() {
    installed_ = finished_ && platform::replaceFile(temp_, target_);
    return installed_;
}

void ReplacementFile::discard() {
    if (handle_ >= 0) platform::closeFile(handle_);
    handle_ = -1;
    platform::removeFile(temp_);
}
