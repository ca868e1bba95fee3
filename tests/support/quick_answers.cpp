#include "support/quick_answers.h"

#include <gtest/gtest.h>

#include <chrono>

void expectAnsweredAtOnceTouchingNothing(const TempDir& dir, const std::vector<std::vector<std::string>>& calls,
                                         const std::function<ProgramResult(const std::vector<std::string>&)>& run) {
    for (const std::vector<std::string>& call : calls) {
        const std::string named = call.empty() ? "(none)" : call[0];
        const auto before = dir.state();
        const auto start = std::chrono::steady_clock::now();
        const ProgramResult result = run(call);
        // Far below the callers' 30 seconds of lock time-out, far above what a
        // sanitized start on a busy machine takes.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << named;
        EXPECT_EQ(result.output.find("Waiting for another copy"), std::string::npos) << named << "\n" << result.output;
        EXPECT_EQ(dir.state(), before) << named;
    }
}
