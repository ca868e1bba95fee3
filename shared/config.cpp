#include "shared/config.h"

ConfigRecord config{};
std::string configDirectory;

int isNetmailBoard(std::uint16_t board) {
    if (board == 0) return 1;
    for (int aka = MAX_AKAS - 1; aka >= 0; --aka)
        if (config.netmailBoards[aka] == board) return 1;
    return 0;
}
