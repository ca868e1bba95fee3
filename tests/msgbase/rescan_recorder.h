// A rescan's caller for tests: an area table, and a packet that records the
// messages written into it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "msgbase/rescan_output.h"
#include "shared/text_field.h"

class RescanRecorder : public RescanOutput {
public:
    struct Sent {
        std::string subject;
        std::string text;
        NodeAddress origin;
        NodeAddress destination;
    };

    // Compares tags exactly, case included, and takes the first match. When none matches, the
    // caller's area is left as it was.
    bool findArea(std::string_view tag, RescanArea& area) override {
        for (const RescanArea& known : areas)
            if (known.tag == tag) {
                area = known;
                return true;
            }
        return false;
    }
    void preparePacket(const RescanArea& area) override { prepared.push_back(area.tag); }
    // A target without an entry in links throws, so a test must fill links for the targets it
    // uses.
    SeenByLink linkOf(std::size_t target) override { return {links.at(target), false}; }
    int writeMessage(MessageBuffer& message) override {
        // Copies the subject and text, as the caller may use the same buffer for the next message.
        sent.push_back({std::string(fieldText(message.subject)), std::string(message.text.view()), message.origin,
                        message.destination});
        // The message is recorded before the result is chosen, so the failed one is in sent too.
        // With failAtMessage 2 the second call returns 1 and sent holds two. The default 0 fails
        // none, as the size is at least 1 here.
        return sent.size() == failAtMessage ? 1 : 0;
    }
    int finishPacket() override {
        ++finished;
        return 0;
    }
    void reply(std::string_view line) override { replies.emplace_back(line); }

    std::vector<std::string> subjects() const {
        std::vector<std::string> result;
        for (const Sent& s : sent) result.push_back(s.subject);
        return result;
    }

    std::vector<RescanArea> areas;
    std::vector<NodeAddress> links;  // by packet target
    std::size_t failAtMessage = 0;   // the write of this message (1-based) fails
    std::vector<std::string> prepared;
    std::vector<Sent> sent;
    int finished = 0;
    std::vector<std::string> replies;
};
