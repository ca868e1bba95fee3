/*
 * Turns each screen call into a line of events, and keeps the row texts apart so that tests can
 * check order and content separately.
 */
#include "support/recording_sink.h"

void RecordingSink::showLine(int row, std::string_view text, std::uint8_t attribute) {
    events.push_back("show " + std::to_string(row));
    shown.push_back({row, std::string(text), attribute});
}

void RecordingSink::rowFinished(int row, std::string_view text) {
    events.push_back("finish " + std::to_string(row));
    std::size_t last = text.find_last_not_of(' ');
    // A row of blanks only has no last character to keep and is recorded as an empty string.
    finished.emplace_back(text.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

void RecordingSink::restoreCursor(int column, int row) {
    events.push_back("restore " + std::to_string(column) + " " + std::to_string(row));
}

std::string paddedRow(std::string_view text) {
    std::string row(text);
    row.resize(SCREEN_COLUMNS, ' ');
    return row;
}
