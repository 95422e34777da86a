// The power-cut model on small records made by hand: what was not synced may
// be lost or torn, what was synced stays, and hard links share their bytes.
#include "power_cut.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// In the records below, inode 1 stands for t's file and 2 for a new one.
const Inode T_FILE = 1;
const Inode NEW_FILE = 2;

struct ModelCase {
    const char* name;
    std::vector<FileEvent> events; // "DIR" as a folder stands for the scratch folder
    // What a cut after the last event may leave, the last as the run left it.
    std::vector<FolderState> states;
};

const std::vector<ModelCase>& modelCases() {
    static const std::vector<ModelCase> cases = {
        {"a rename before the new file's bytes were synced",
         {{FileChange::Created, "DIR", "x", "", NEW_FILE},
          {FileChange::Written, "", "", "new!", NEW_FILE, 0},
          {FileChange::Renamed, "DIR", "x", "t"}},
         {{{"t", "old"}, {"u", "old"}},
          {{"t", "old"}, {"u", "old"}, {"x", ""}},
          {{"t", "old"}, {"u", "old"}, {"x", "ne"}},
          {{"t", "old"}, {"u", "old"}, {"x", "new!"}},
          {{"t", ""}, {"u", "old"}},
          {{"t", "ne"}, {"u", "old"}},
          {{"t", "new!"}, {"u", "old"}}}},
        {"a replacement synced, renamed and the folder synced",
         {{FileChange::Created, "DIR", "x", "", NEW_FILE},
          {FileChange::Written, "", "", "new!", NEW_FILE, 0},
          {FileChange::Synced, "", "", "", NEW_FILE},
          {FileChange::Renamed, "DIR", "x", "t"},
          {FileChange::FolderSynced, "DIR", "", ""}},
         {{{"t", "new!"}, {"u", "old"}}}},
        {"a rewrite in place of a file with two names, not synced",
         {{FileChange::Emptied, "DIR", "u", "", T_FILE},
          {FileChange::Written, "", "", "ab", T_FILE, 0},
          {FileChange::Written, "", "", "cd", T_FILE, 2}},
         {{{"t", "old"}, {"u", "old"}},
          {{"t", ""}, {"u", ""}},
          {{"t", "a"}, {"u", "a"}},
          {{"t", "ab"}, {"u", "ab"}},
          {{"t", "abc"}, {"u", "abc"}},
          {{"t", "abcd"}, {"u", "abcd"}}}},
    };
    return cases;
}

// The record with the scratch folder and the inodes filled in.
FileRecord recordIn(const ScratchFolder& folder, std::vector<FileEvent> events) {
    struct stat st {};
    stat((folder / "t").c_str(), &st);
    for (FileEvent& event : events) {
        event.folder = event.folder == "DIR" ? folder.path : event.folder;
        event.inode = event.inode == T_FILE     ? st.st_ino
                      : event.inode == NEW_FILE ? ~Inode{0}
                                                : event.inode;
    }
    return events;
}

TEST(PowerCutModel, ACutKeepsWhatWasSyncedAndMayLoseOrTearTheRest) {
    for (const ModelCase& model : modelCases()) {
        SCOPED_TRACE(model.name);
        ScratchFolder folder;
        writeFile(folder / "t", "old");
        // u is t's second name in the rewrite in place, a file of its own elsewhere.
        bool linked = std::string(model.name).find("two names") != std::string::npos;
        if (linked) {
            ASSERT_EQ(link((folder / "t").c_str(), (folder / "u").c_str()), 0);
        } else {
            writeFile(folder / "u", "old");
        }
        FileRecord record = recordIn(folder, model.events);
        record.push_back(FileEvent{FileChange::EntryStarted, "", "", "entry\n"});
        PowerCuts cuts = powerCuts(modelOf(folder.path), record);
        ASSERT_EQ(cuts.error, "");
        ASSERT_EQ(cuts.cuts.size(), record.size() + 1);
        EXPECT_EQ(cuts.cuts.front().states, std::vector<FolderState>{folderState(folder.path)});
        std::vector<FolderState> expected = model.states;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(cuts.cuts.back().states, expected);
        EXPECT_EQ(cuts.cuts.back().entriesStarted, 1u);
        EXPECT_EQ(cuts.end, model.states.back());
    }
}

// An event the model cannot follow is an error, not a state quietly wrong.
TEST(PowerCutModel, AnEventOnAnUnknownFileIsAnError) {
    ScratchFolder folder;
    writeFile(folder / "t", "old");
    const std::vector<FileEvent> records[] = {
        {{FileChange::Written, "", "", "bytes", NEW_FILE, 0}},
        {{FileChange::Synced, "", "", "", NEW_FILE}},
        {{FileChange::Renamed, "DIR", "missing", "t"}},
        {{FileChange::Created, "DIR", "t", "", NEW_FILE}},
        {{FileChange::Emptied, "/elsewhere", "t", "", T_FILE}},
    };
    for (const std::vector<FileEvent>& record : records) {
        EXPECT_NE(powerCuts(modelOf(folder.path), recordIn(folder, record)).error, "")
            << static_cast<int>(record[0].change);
    }
}

} // namespace
