/*
 * Pieces gather in one text buffer with a count of listing lines, and the limits are checked
 * before a piece is added, so pieces are never split. The caller sends the last message itself.
 */
#include "shared/continued_messages.h"

#include <utility>

ContinuedMessages::ContinuedMessages(std::string subject, std::string continuedSubject, Wording wording,
                                     Limits limits)
    : subject_(std::move(subject)), continuedSubject_(std::move(continuedSubject)), wording_(std::move(wording)),
      limits_(limits) {}

void ContinuedMessages::addLines(std::string_view text, unsigned lines) {
    text_ += text;
    lines_ += lines;
}

void ContinuedMessages::continueInNext() { continueInNext(wording_.continued); }

void ContinuedMessages::continueInNext(std::string_view closingLine) {
    text_ += closingLine;
    send();
    subject_ = continuedSubject_;
    text_ = wording_.continuation;
    // The continuation line is not counted, so the next piece always goes into this message.
    lines_ = 0;
}

bool ContinuedMessages::continueWhenFull(unsigned lines, std::string_view closingLine, std::size_t characters) {
    // Without this, a piece over the limits would send messages holding no listing lines.
    if (lines_ == 0) return false;
    // With a limit of 10 and 9 lines held, one more fits, two do not.
    const bool tooManyLines = lines_ + lines > limits_.lines;
    const bool tooLong = text_.size() + characters + closingLine.size() > limits_.characters;
    if (!tooManyLines && !tooLong) return false;
    continueInNext(closingLine);
    return true;
}

void ContinuedMessages::addListed(std::string_view text, unsigned lines) {
    continueWhenFull(lines, wording_.continued, text.size());
    addLines(text, lines);
}

std::size_t ContinuedMessages::lineRoom() const {
    const std::size_t between = wording_.continued.size() + wording_.continuation.size();
    // The unsigned difference would wrap if the wording alone exceeded the limit.
    return limits_.characters > between ? limits_.characters - between : 0;
}
