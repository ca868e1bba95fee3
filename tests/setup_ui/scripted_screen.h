// The toolkit on the scripted console: a blank screen, no windows, an empty
// configuration with the main address 2:280/1, and a fixed clock. Each test
// adds the keys its screens read; running out of keys fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "shared/config.h"
#include "setup/ui/console.h"
#include "setup/ui/screen.h"
#include "setup/ui/window.h"

class ScriptedScreen : public ::testing::Test {
protected:
    void SetUp() override {
        config = ConfigRecord{};
        config.akas[0].address = NodeAddress{2, 280, 1, 0};
        resetScreen();
        platform::setClock(&clock);
        setConsole(&console);
        ASSERT_EQ(initScreen(0), "");
    }
    void TearDown() override {
        setConsole(nullptr);
        platform::setClock(nullptr);
        EXPECT_TRUE(console.finished()) << "keys left over";
    }

    // The screen as the console last showed it, all rows.
    std::string shownScreen() const {
        std::string text;
        for (int y = 0; y < SCREEN_ROWS; ++y) text += console.row(y) + "\n";
        return text;
    }
    // Checks, when the program next waits for a key, that the screen shows `text`.
    void expectShown(const std::string& text) {
        console.addCheck([this, text] { EXPECT_NE(shownScreen().find(text), std::string::npos) << text << "\n" << shownScreen(); });
    }

    ScriptedConsole console;
    platform::FakeClock clock{platform::makeWallTime({2026, 11, 16, 9, 7, 0, 0})};
};
