// The words after the program name: argv as it comes, and an argv that holds
// not even the name, as a program can be started.
#include "run/program_args.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ProgramArguments, TheWordsAfterTheNameAndNoneWithoutAName) {
    char name[] = "tsy";
    char control[] = "control.txt";
    char log[] = "log.txt";
    struct Case {
        std::vector<char*> argv; // without its closing null pointer
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {{}, {}},
        {{name}, {}},
        {{name, control, log}, {"control.txt", "log.txt"}},
    };
    for (Case c : cases) {
        const int argc = static_cast<int>(c.argv.size());
        c.argv.push_back(nullptr);
        ProgramArguments kept;
        std::vector<std::string> words;
        for (const char* word : programArguments(argc, c.argv.data(), kept)) {
            words.emplace_back(word);
        }
        EXPECT_EQ(words, c.words) << argc;
    }
}

} // namespace
