// The dialogs of the import and listing back-ends answered from a script:
// the answers are taken in order, every question and message is recorded.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "exchange/dialogs.h"

class ScriptedDialogs : public Dialogs {
public:
    // Answers in the order they are asked for: a letter for askChoiceKey and
    // askYesNo ("" or "\x1b" = Esc), a path for the file prompts.
    explicit ScriptedDialogs(std::vector<std::string> answers = {});

    void showMessage(std::string_view text) override;
    // Recorded as one message: the lines, each ended by a newline.
    void showMessageLines(std::string_view title, const std::vector<std::string>& lines) override;
    int askYesNo(std::string_view prompt, char defaultAnswer) override;
    char askChoiceKey(std::string_view prompt, std::string_view letters) override;
    void showWorking() override;
    std::string askFileName(std::string_view title) override;
    std::string askOutputFileName(std::string_view title) override;
    NodeAddress askNodeAddress(std::string_view title, int x, int y, int akaIndex) override;

    std::vector<std::string> messages;
    std::vector<std::string> questions;  // the choice and yes/no prompts
    NodeAddress nodeAnswer{};

private:
    std::string next();
    std::deque<std::string> answers_;
};
