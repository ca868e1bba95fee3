// The converters', area updates' and listings' questions and messages put to
// the user in the toolkit's dialog boxes.
#pragma once

#include "exchange/dialogs.h"

class ToolkitDialogs : public Dialogs {
public:
    void showMessage(std::string_view text) override;
    void showMessageLines(std::string_view title, const std::vector<std::string>& lines) override;
    int askYesNo(std::string_view prompt, char defaultAnswer) override;
    char askChoiceKey(std::string_view prompt, std::string_view letters) override;
    void showWorking() override;
    std::string askFileName(std::string_view title) override;
    std::string askOutputFileName(std::string_view title) override;
    NodeAddress askNodeAddress(std::string_view title, int x, int y, int akaIndex) override;
};
