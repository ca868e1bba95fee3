// A text sent as a series of messages. When the next piece would make a
// message longer than it may be, the message ends with a line saying that the
// text goes on and is sent; the next one, under the continued subject, begins
// with a line saying that it continues the previous one.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

// The wording of the listings that continue: the area manager's replies and
// the status reports.
constexpr std::string_view LISTING_CONTINUED = "\r*** Listing is continued in the next message ***\r";
constexpr std::string_view LISTING_CONTINUATION = "*** Following list is a continuation of the previous message ***\r";

class ContinuedMessages {
public:
    // How long one message may grow: counted lines and characters, the
    // closing line included.
    struct Limits {
        unsigned lines = std::numeric_limits<unsigned>::max();
        std::size_t characters = std::numeric_limits<std::size_t>::max();
    };
    // The two lines between one message and the next.
    struct Wording {
        std::string continued;     // at the end of a message that goes on
        std::string continuation;  // at the start of the next one
    };

    ContinuedMessages(std::string subject, std::string continuedSubject, Wording wording, Limits limits);
    virtual ~ContinuedMessages() = default;

    // Text that counts as no line of the listing.
    void addText(std::string_view text) { text_ += text; }
    // Text that counts as lines of the listing.
    void addLines(std::string_view text, unsigned lines = 1);
    unsigned lines() const { return lines_; }
    // Ends this message with the closing line (the wording's, or the one
    // given) and starts the next.
    void continueInNext();
    void continueInNext(std::string_view closingLine);
    // Continues in the next message when so many more lines and characters
    // would make this one too long and it holds lines already; whether it did.
    bool continueWhenFull(unsigned lines, std::string_view closingLine, std::size_t characters = 0);
    // Lines of the listing, in the next message when this one is full.
    void addListed(std::string_view text, unsigned lines = 1);
    // Sends the message being composed.
    void send() { deliver(subject_, text_); }

    // The most characters one line may have and still fit a message between
    // the two lines of the wording.
    std::size_t lineRoom() const;

protected:
    virtual void deliver(const std::string& subject, const std::string& text) = 0;

private:
    std::string subject_, continuedSubject_;
    Wording wording_;
    Limits limits_;
    std::string text_;
    unsigned lines_ = 0;
};
