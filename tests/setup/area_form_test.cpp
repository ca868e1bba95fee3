// The area form on the scripted console: the netmail board of an AKA moved
// between the columns of the configuration and the edit buffer, and the
// window that the show mode leaves open for the Area Manager.
#include "setup/area_form.h"

#include <gtest/gtest.h>

#include <cstring>

#include "setup/area_edit.h"
#include "setup/ui/keys.h"
#include "setup_ui/scripted_screen.h"
#include "shared/text_field.h"

namespace {

class AreaForm : public ScriptedScreen {};

// Where a setting of AKA n's netmail board lies in ZARVO.CFG and in an area.
struct NetmailColumn {
    std::size_t configOffset;  // of AKA 0's entry
    std::size_t entrySize;
    std::size_t areaOffset;
};

const NetmailColumn COLUMNS[] = {
    {0x32C0, 51, 55},   {0x3920, 13, 298}, {0x3AC0, 2, 106}, {0x3B00, 1, 297}, {0x3B20, 2, 243},
    {0x3B60, 2, 241},   {0x3BA0, 1, 316},  {0x3BC0, 1, 287}, {0x3BE0, 1, 288}, {0x3C00, 2, 313},
    {0x3C40, 1, 317},   {0x3C60, 2, 289},  {0x3CA0, 6, 291}, {0x3D60, 2, 311}, {0x3DA0, 2, 245},
    {0x3DE0, 1, 315},   {0x3E00, 2, 247},  {0x3E40, 8, 249}, {0x3F40, 2, 257}, {0x3F80, 8, 259},
    {0x4080, 2, 267},   {0x40C0, 8, 269},  {0x41C0, 2, 277}, {0x4200, 4, 279}, {0x4500, 2, 172},
};

TEST_F(AreaForm, ANetmailBoardIsEditedFromItsAkasColumnsOfTheConfiguration) {
    constexpr int AKA = 5;
    auto* configBytes = reinterpret_cast<std::uint8_t*>(&config);
    for (std::size_t column = 0; column < std::size(COLUMNS); ++column) {
        // The template flags take 4 of their entry's 8 bytes.
        const std::size_t stride = COLUMNS[column].configOffset == 0x4200 ? 8 : COLUMNS[column].entrySize;
        std::uint8_t* entry = configBytes + COLUMNS[column].configOffset + AKA * stride;
        // Small values, which every item of the form shows as they are.
        for (std::size_t i = 0; i < COLUMNS[column].entrySize; ++i) entry[i] = static_cast<std::uint8_t>('A' + column + i % 2);
        entry[COLUMNS[column].entrySize - 1] = 0;
    }
    const ConfigRecord before = config;
    expectShown("│ Area name    Netmail AKA 5 ");
    console.add(KEY_ESC);
    EXPECT_EQ(editNetmailBoard(AKA), 0);

    const auto* area = reinterpret_cast<const std::uint8_t*>(&areaEditBuffer);
    for (const NetmailColumn& column : COLUMNS) {
        SCOPED_TRACE(column.areaOffset);
        const std::size_t stride = column.configOffset == 0x4200 ? 8 : column.entrySize;
        EXPECT_EQ(std::memcmp(area + column.areaOffset, configBytes + column.configOffset + AKA * stride, column.entrySize), 0);
    }
    EXPECT_EQ(fieldText(areaEditBuffer.tag), "Netmail AKA 5");
    EXPECT_EQ(std::memcmp(&config, &before, sizeof config), 0);
}

TEST_F(AreaForm, TheShowModeLeavesItsWindowOpenUntilClosed) {
    areaEditBuffer = AreaRecord{};
    setFieldText(areaEditBuffer.tag, "ALPHA");
    EXPECT_EQ(runAreaForm(AREA_MODE_SHOW, false), 0);
    EXPECT_EQ(openWindowCount(), 1);
    setFieldText(areaEditBuffer.tag, "BETA");
    EXPECT_EQ(runAreaForm(AREA_MODE_REDRAW, false), 0);
    EXPECT_EQ(openWindowCount(), 1);
    expectShown("│ Area name    BETA ");
    console.add(KEY_ESC);
    readKey();
    closeAreaForm();
    EXPECT_EQ(openWindowCount(), 0);
}

}  // namespace
