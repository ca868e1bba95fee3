// Turns the bytes a terminal sends into key codes: the escape sequences of
// xterm, tmux and screen, the Linux console and rxvt, ESC before a letter as
// Alt with that letter, and typed UTF-8 text as code page 437 characters.
// Reads can split a sequence, so the bytes are buffered until a key is whole;
// a lone ESC is the Esc key only when no more bytes follow within a short
// time (the caller waits, then calls timeOut). A printable character that
// code page 437 has no form for is typed as '?'. Sequences it does not know
// are swallowed whole, never taken as typed text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "setup/ui/keys.h"

// How long the rest of a sequence may take after its ESC.
constexpr int KEY_SEQUENCE_TIMEOUT_MS = 50;

class KeyDecoder {
public:
    void feed(std::string_view bytes);
    // The next whole key, if any.
    std::optional<Key> next();
    // Bytes are waiting for the rest of their key.
    bool waitingForMore() const { return !pending_.empty(); }
    // No more bytes came: a lone ESC is Esc, a part of a sequence is dropped.
    std::optional<Key> timeOut();

private:
    std::string pending_;
};
