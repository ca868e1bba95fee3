// The items of the menu tree that open the editors of the area, node and
// pack files, the area form and the import converters and listings. Each
// item has its one function here, so that an editor is wired in one place.
#pragma once

int runPackManagerItem();
int runNodeManagerItem();
int runAreaManagerItem();
int editAreaDefaultsItem();
// The netmail board of AKA n.
int editNetmailBoardItem(int aka);

// The items of " Import/export " and " Import config ": label, operation
// and help, in menu order.
struct ExchangeItem {
    const char* label;
    int (*operation)();
    const char* help;
};
extern const ExchangeItem LISTING_ITEMS[9];
extern const ExchangeItem IMPORT_ITEMS[12];
