/*
 * Answers each dialog from a queue filled at construction and records prompts and messages for the
 * test to inspect. The yes/no, choice and file prompts share that one queue, so the script must
 * follow the order in which the code under test asks.
 */
#include "support/scripted_dialogs.h"

#include <gtest/gtest.h>

ScriptedDialogs::ScriptedDialogs(std::vector<std::string> answers) : answers_(answers.begin(), answers.end()) {}

std::string ScriptedDialogs::next() {
    if (answers_.empty()) {
        // The failure is not fatal: the test goes on with an empty answer, which the prompts treat
        // as a cancel.
        ADD_FAILURE() << "a question the script does not answer";
        return "";
    }
    std::string answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void ScriptedDialogs::showMessage(std::string_view text) { messages.emplace_back(text); }

void ScriptedDialogs::showMessageLines(std::string_view, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    messages.push_back(text);
}

int ScriptedDialogs::askYesNo(std::string_view prompt, char) {
    questions.emplace_back(prompt);
    std::string answer = next();
    // 27 is the Esc key's code, so "" and "\x1b" give the same result.
    return answer.empty() ? 27 : answer[0];
}

char ScriptedDialogs::askChoiceKey(std::string_view prompt, std::string_view letters) {
    questions.emplace_back(prompt);
    std::string answer = next();
    // A letter that is not on offer still uses up its answer and gives 0.
    return !answer.empty() && letters.find(answer[0]) != std::string_view::npos ? answer[0] : 0;
}

void ScriptedDialogs::showWorking() {}

std::string ScriptedDialogs::askFileName(std::string_view) { return next(); }

std::string ScriptedDialogs::askOutputFileName(std::string_view) { return next(); }

NodeAddress ScriptedDialogs::askNodeAddress(std::string_view, int, int, int) { return nodeAnswer; }
