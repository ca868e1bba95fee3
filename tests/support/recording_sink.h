// A screen sink for tests: records what the screen module sends, in order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/screen.h"

class RecordingSink : public ScreenSink {
public:
    struct Shown {
        int row;
        std::string text;
        std::uint8_t attribute;
    };

    explicit RecordingSink(int rows = 25) : rows_(rows) {}

    int rows() override { return rows_; }
    void showLine(int row, std::string_view text, std::uint8_t attribute) override;
    void rowFinished(int row, std::string_view text) override;
    void scrollUp() override { events.push_back("scroll"); }
    void clear() override { events.push_back("clear"); }
    void hideCursor() override { events.push_back("hide"); }
    void restoreCursor(int column, int row) override;

    // "show R", "finish R", "scroll", "clear", "hide", "restore C R".
    std::vector<std::string> events;
    std::vector<Shown> shown;
    // The text of each finished row, trailing blanks trimmed.
    std::vector<std::string> finished;

private:
    int rows_;
};

// Text padded with blanks to a whole screen row.
std::string paddedRow(std::string_view text);
