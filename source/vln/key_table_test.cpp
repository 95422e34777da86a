// The arguments a text matches, as the table gives them, against testing
// every argument on its own.
#include "key_table.h"

#include "base/ascii_case.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Few bytes, so that arguments and texts meet often: letters in both cases,
// a byte beyond ASCII, NUL, and the digits of keyed files.
const char BYTES[] = {'a', 'A', 'b', 'B', '_', '0', '1', ';', '\0', '\xE1', '\xC1', ' '};

std::string randomBytes(std::mt19937& random, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; i++) {
        text += BYTES[random() % sizeof BYTES];
    }
    return text;
}

struct Key {
    std::string text;
    FindKind kind;
};

// Random arguments of one to twenty bytes, and a few hundred of the keyed
// kind that share all but their last bytes, more than a window can spread.
std::vector<Key> someKeys(std::mt19937& random, bool fold) {
    std::vector<Key> keys;
    for (int i = 0; i < 200; i++) {
        keys.push_back(Key{randomBytes(random, 1 + random() % 20),
                           random() % 3 == 0 ? FindKind::LineStart : FindKind::Anywhere});
    }
    for (int i = 0; i < 300; i++) {
        keys.push_back(Key{"VALUE_00" + std::to_string(1000 + i % 150) + (i < 150 ? ";" : ""),
                           i % 5 == 0 ? FindKind::LineStart : FindKind::Anywhere});
    }
    for (Key& key : keys) {
        for (char& c : key.text) {
            c = fold ? asciiUpper(c) : c;
        }
    }
    return keys;
}

// A text made of random bytes and pieces of arguments, in either case.
std::string someText(std::mt19937& random, const std::vector<Key>& keys) {
    std::string text;
    const int pieces = static_cast<int>(random() % 6);
    for (int i = 0; i < pieces; i++) {
        text += randomBytes(random, random() % 8);
        std::string key = keys[random() % keys.size()].text;
        key = key.substr(0, key.size() - random() % 2);
        for (char& c : key) {
            c = random() % 2 == 0 ? asciiLower(c) : c;
        }
        text += key;
    }
    return text + (random() % 2 == 0 ? "\n" : "");
}

std::vector<int> eachTested(const std::vector<Key>& keys, std::string_view text, bool fold,
                            std::size_t from) {
    std::vector<int> ids;
    for (std::size_t id = from; id < keys.size(); id++) {
        if (matchIn(text, prepareNeedle(keys[id].text, fold), keys[id].kind) != NO_MATCH) {
            ids.push_back(static_cast<int>(id));
        }
    }
    return ids;
}

TEST(KeyTable, GivesExactlyTheArgumentsATextMatches) {
    std::mt19937 random(2027);
    for (const bool fold : {false, true}) {
        const std::vector<Key> keys = someKeys(random, fold);
        KeyTable table;
        table.fold = fold;
        for (const Key& key : keys) {
            addKey(table, key.text, key.kind);
        }
        int matched = 0;
        std::vector<int> ids;
        for (int round = 0; round < 3000; round++) {
            std::string text = someText(random, keys);
            if (round % 500 == 0) {
                text = std::string(2000, 'a') + text; // a long line, arguments near its end
            }
            const std::size_t from = round % 4 == 0 ? random() % keys.size() : 0;
            matchingKeys(table, text, ids, from);
            std::sort(ids.begin(), ids.end());
            ASSERT_EQ(ids, eachTested(keys, text, fold, from))
                << "fold " << fold << " round " << round;
            matched += ids.empty() ? 0 : 1;
        }
        EXPECT_GT(matched, 1000); // most texts hold some argument
    }
}

} // namespace
