/*
 * Hands each dialog request, with its arguments and result unchanged, to the free function of the
 * same name, so code that knows only the Dialogs interface uses the toolkit's boxes.
 */
#include "setup/ui/toolkit_dialogs.h"

#include "setup/ui/dialogs.h"

// The leading :: is needed here and below: without it the name finds this member, which would call
// itself without end.
void ToolkitDialogs::showMessage(std::string_view text) { ::showMessage(text); }

void ToolkitDialogs::showMessageLines(std::string_view title, const std::vector<std::string>& lines) {
    ::showMessageLines(title, lines);
}

int ToolkitDialogs::askYesNo(std::string_view prompt, char defaultAnswer) { return ::askYesNo(prompt, defaultAnswer); }

char ToolkitDialogs::askChoiceKey(std::string_view prompt, std::string_view letters) {
    return ::askChoiceKey(prompt, letters);
}

void ToolkitDialogs::showWorking() { ::showWorking(); }

std::string ToolkitDialogs::askFileName(std::string_view title) { return ::askFileName(title); }

std::string ToolkitDialogs::askOutputFileName(std::string_view title) { return ::askOutputFileName(title); }

NodeAddress ToolkitDialogs::askNodeAddress(std::string_view title, int x, int y, int akaIndex) {
    return ::askNodeAddress(title, x, y, akaIndex);
}
