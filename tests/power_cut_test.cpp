// The power-cut model on small records made by hand: what was not synced may
// be lost or torn, what was synced stays, and hard links share their bytes.
#include "power_cut.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace {

struct ModelCase {
    const char* name;
    std::vector<FileEvent> events; // "DIR" in a folder stands for the scratch folder
    // What a cut after the last event may leave, the last as the run left it.
    std::vector<FolderState> states;
};

const std::vector<ModelCase>& modelCases() {
    static const std::vector<ModelCase> cases = {
        {"a rename before the new file's bytes were synced",
         {{FileChange::Created, 9, "DIR", "x", ""},
          {FileChange::Written, 9, "", "", "new!"},
          {FileChange::Renamed, -1, "DIR", "x", "t"}},
         {{{"t", "old"}, {"u", "old"}},
          {{"t", "old"}, {"u", "old"}, {"x", ""}},
          {{"t", "old"}, {"u", "old"}, {"x", "ne"}},
          {{"t", "old"}, {"u", "old"}, {"x", "new!"}},
          {{"t", ""}, {"u", "old"}},
          {{"t", "ne"}, {"u", "old"}},
          {{"t", "new!"}, {"u", "old"}}}},
        {"a replacement synced, renamed and the folder synced",
         {{FileChange::Created, 9, "DIR", "x", ""},
          {FileChange::Written, 9, "", "", "new!"},
          {FileChange::Synced, 9, "", "", ""},
          {FileChange::Renamed, -1, "DIR", "x", "t"},
          {FileChange::FolderSynced, 3, "DIR", "", ""}},
         {{{"t", "new!"}, {"u", "old"}}}},
        {"a rewrite in place of a file with two names, not synced",
         {{FileChange::Emptied, 9, "DIR", "u", ""},
          {FileChange::Written, 9, "", "", "ab"},
          {FileChange::Written, 9, "", "", "cd"}},
         {{{"t", "old"}, {"u", "old"}},
          {{"t", ""}, {"u", ""}},
          {{"t", "a"}, {"u", "a"}},
          {{"t", "ab"}, {"u", "ab"}},
          {{"t", "abc"}, {"u", "abc"}},
          {{"t", "abcd"}, {"u", "abcd"}}}},
    };
    return cases;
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
        FileRecord record = model.events;
        for (FileEvent& event : record) {
            event.folder = event.folder == "DIR" ? folder.path : event.folder;
        }
        record.push_back(FileEvent{FileChange::EntryStarted, -1, "", "", "entry\n"});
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
        {{FileChange::Written, 9, "", "", "bytes"}},
        {{FileChange::Renamed, -1, folder.path, "missing", "t"}},
        {{FileChange::Created, 9, folder.path, "t", ""}},
        {{FileChange::Emptied, 9, "/elsewhere", "t", ""}},
    };
    for (const std::vector<FileEvent>& record : records) {
        EXPECT_NE(powerCuts(modelOf(folder.path), record).error, "") << record[0].name;
    }
}

} // namespace
