// What the converters, the area updates and the listings ask and tell the
// user: the configuration program puts its dialog boxes behind this, the
// tests a script of answers. The calls mean what the configuration
// program's dialogs of the same names mean.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shared/address.h"

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Waits for any key.
    virtual void showMessage(std::string_view text) = 0;
    // The lines in one box with this title; waits for any key.
    virtual void showMessageLines(std::string_view title, const std::vector<std::string>& lines) = 0;
    // 'Y', 'N' or 27 (Esc); Enter gives the default.
    virtual int askYesNo(std::string_view prompt, char defaultAnswer) = 0;
    // One of `letters` (upper case), or 0 for Esc.
    virtual char askChoiceKey(std::string_view prompt, std::string_view letters) = 0;
    virtual void showWorking() = 0;
    // A file name typed in a box with this title; empty when cancelled.
    virtual std::string askFileName(std::string_view title) = 0;
    // The same for a file to write: the system's own files are refused, and
    // an existing file is overwritten only when the user says so.
    virtual std::string askOutputFileName(std::string_view title) = 0;
    // An address typed relative to the AKA; all zero when none was given.
    virtual NodeAddress askNodeAddress(std::string_view title, int x, int y, int akaIndex) = 0;
};
