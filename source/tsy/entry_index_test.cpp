// The entry index: which texts are the same entry, and that lookups stay
// right while the table grows and when memory runs out.
#include "entry_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct IndexedList {
    Host host;
    LineList list;
    EntryIndex index;
    ~IndexedList() {
        clearIndex(index);
        clearLines(list);
    }
    bool add(std::string_view text) {
        if (!indexMakeRoom(host.heap, index)) {
            return false;
        }
        appendLine(host, list, text);
        indexAdd(index, list.tail);
        return true;
    }
};

TEST(EntryIndex, SameEntryFoldsOnlyAsciiLetters) {
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {"echo A\n", "ECHO a\n", true},
        {"@[`{\n", "@[`{\n", true},
        {"@\n", "`\n", false},            // 0x40 and 0x60 lie beside A and a
        {"[\n", "{\n", false},            // so do 0x5B and 0x7B
        {"\xC4\n", "\xE4\n", false},      // letters beyond ASCII stay apart
        {"echo A\n", "echo A \n", false}, // a trailing blank makes a new entry
        {"echo A\n", "echo A", false},    // the newline belongs to the entry
        {std::string("a\0b\n", 4), std::string("A\0B\n", 4), true},
        {std::string("a\0b\n", 4), std::string("a\0c\n", 4), false},
        {"\n", "\n", true},
        // Hashed eight bytes at a time: differences in and after the first word.
        {"call \\\\server\\u1.cmd\n", "CALL \\\\SERVER\\U1.CMD\n", true},
        {"call \\\\server\\u1.cmd\n", "call \\\\server\\u2.cmd\n", false},
        {"abcdefgh\n", "ABCDEFGH\n", true},
        {"abcdefgh\n", "abcdefgi\n", false},
        {"abcdefg\n", std::string("abcdefg\n\0", 9), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameEntry(c.a, c.b), c.same) << c.a << " / " << c.b;
        if (c.same) {
            EXPECT_EQ(entryHash(c.a), entryHash(c.b)) << c.a;
        }
    }
}

TEST(EntryIndex, FindsEveryEntryWhileGrowing) {
    IndexedList entries;
    EXPECT_EQ(indexFind(entries.index, "anything\n"), nullptr);
    const int n = 5000;
    for (int i = 0; i < n; i++) {
        ASSERT_TRUE(entries.add("call \\\\SERVER\\UPDATES\\U" + std::to_string(i) + ".CMD\n"));
    }
    const LineNode* node = entries.list.head;
    for (int i = 0; i < n; i++, node = nextLine(entries.list, *node)) {
        std::string lower = "call \\\\server\\updates\\u" + std::to_string(i) + ".cmd\n";
        ASSERT_EQ(indexFind(entries.index, lower), node) << lower;
    }
    EXPECT_EQ(indexFind(entries.index, "call \\\\SERVER\\UPDATES\\U5000.CMD\n"), nullptr);
    EXPECT_EQ(indexFind(entries.index, "call \\\\SERVER\\UPDATES\\U1.CMD \n"), nullptr);
}

TEST(EntryIndex, SameEntryTwiceIsFoundAtItsFirstNode) {
    IndexedList entries;
    for (int i = 0; i < 1000; i++) {
        ASSERT_TRUE(entries.add(i % 2 == 0 ? "\n" : "Echo X\n"));
    }
    EXPECT_EQ(indexFind(entries.index, "echo x\n"), nextLine(entries.list, *entries.list.head));
    EXPECT_EQ(indexFind(entries.index, "\n"), entries.list.head);
}

TEST(EntryIndex, TableThatCannotGrowStaysAsItWas) {
    IndexedList entries;
    HeapFaults& faults = entries.host.heap.faults;
    ASSERT_TRUE(entries.add("entry 0\n"));
    // Add entries until making room needs a bigger table; make that request fail.
    int added = 1;
    for (;; added++) {
        ASSERT_LT(added, 100000) << "the table never grew";
        faults.failAt = faults.requests + 1;
        if (!indexMakeRoom(entries.host.heap, entries.index)) {
            break;
        }
        faults.failAt = 0;
        ASSERT_TRUE(entries.add("entry " + std::to_string(added) + "\n"));
    }
    EXPECT_EQ(faults.requests, faults.failAt) << "the table's request was the one that failed";
    for (int i = 0; i < added; i++) {
        EXPECT_NE(indexFind(entries.index, "ENTRY " + std::to_string(i) + "\n"), nullptr) << i;
    }
    faults.failAt = 0;
    const std::string next = "entry " + std::to_string(added) + "\n";
    EXPECT_TRUE(entries.add(next));
    EXPECT_EQ(indexFind(entries.index, next), entries.list.tail);
}

} // namespace
