/*
 * Sees a setup session in tmux through to its end by polling: it answers the save question,
 * dismisses a settings box and waits for the program to finish. The exit code is then read from a
 * file that the shell writes.
 */
#include "support/kelpin_exit.h"

#include <chrono>
#include <thread>

#include "platform/file.h"

namespace {

constexpr int END_WAIT_MS = 15000;
constexpr int STEP_MS = 100;

}  // namespace

::testing::AssertionResult answerSaveQuestion(TmuxSession& session, const std::string& answer, std::string* box) {
    if (box) box->clear();
    if (!session.waitFor("Save changes ?"))
        return ::testing::AssertionFailure() << "no save question\n" << session.capture();
    session.sendKeys({answer});
    for (int waited = 0; waited < END_WAIT_MS; waited += STEP_MS) {
        if (session.waitForEnd(STEP_MS)) return ::testing::AssertionSuccess();
        const std::string screen = session.capture();
        // The unset heading is looked for first, since one box can hold both texts.
        const char* heading = screen.find(UNSET_SETTINGS_TEXT) != std::string::npos ? UNSET_SETTINGS_TEXT
                              : screen.find(REFUSED_SETTINGS_TEXT) != std::string::npos ? REFUSED_SETTINGS_TEXT
                                                                                          : nullptr;
        if (!heading) continue;
        if (box) *box = screen;
        session.sendKeys({"Enter"});
        // Without this wait the next round could find the same box still on the screen and send a
        // second Enter.
        if (!session.waitForGone(heading))
            return ::testing::AssertionFailure() << "the box stays after a key\n" << session.capture();
    }
    return ::testing::AssertionFailure() << "the program did not end\n" << session.capture();
}

std::string exitCodeWritten(const std::string& exitCodeFile) {
    for (int waited = 0; waited < 10000; waited += 20) {
        std::string code;
        // The closing newline shows that the code is complete; until it is there the file is read
        // again. "0\n" gives "0".
        if (platform::readWholeFile(exitCodeFile, code) && !code.empty() && code.back() == '\n')
            return code.substr(0, code.size() - 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}
