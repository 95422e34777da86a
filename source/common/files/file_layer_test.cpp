// The file layer's reading of what the table's entries answer: a sync that
// cannot be made is no failure.
#include "files/file_append.h"
#include "files/file_layer.h"

#include "file_faults.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// What cannot be synced says so with EINVAL or ENOTSUP (a device, a pipe, a
// file system without syncs), and the write has not failed for that; any
// other error of a sync is a failure with its reason, for a file, its data
// alone and a folder alike.
TEST(FileLayer, ASyncThatCannotBeMadeIsNoFailure) {
    const struct {
        int error;
        bool fails;
    } answers[] = {{EINVAL, false}, {ENOTSUP, false}, {EOPNOTSUPP, false},
                   {EIO, true},     {ENOSPC, true},   {EROFS, true}};
    const struct {
        const char* name;
        unsigned kind;
        FileCall call;
    } syncs[] = {{"sync", CALL_SYNC, FileCall::Sync},
                 {"syncData", CALL_SYNC, FileCall::Sync},
                 {"syncFolder", CALL_SYNC_FOLDER, FileCall::SyncFolder}};
    for (const auto& answer : answers) {
        for (const auto& sync : syncs) {
            ScratchFolder folder;
            writeFile(folder / "data", "bytes\n");
            FileFaults faults;
            faults.failAt = 1;
            faults.failKinds = sync.kind;
            faults.failErrno = answer.error;
            const FileCalls files = faultyFileCalls(faults);
            Folder open;
            ASSERT_TRUE(fileOpenFolder(files, nullptr, folder.path, open).ok());
            InputFile in{files, fileOpenRead(files, (folder / "data").c_str()).fd};
            ASSERT_GE(in.fd, 0);
            const std::string which = sync.name;
            const FileResult result = which == "sync"       ? fileSync(files, in.fd)
                                      : which == "syncData" ? fileSyncData(files, in.fd)
                                                            : fileSyncFolder(files, open);
            const std::string where = which + " " + std::to_string(answer.error);
            ASSERT_EQ(faults.calls, 1) << where;
            EXPECT_EQ(result.ok(), !answer.fails) << where;
            if (answer.fails) {
                EXPECT_EQ(result.call, sync.call) << where;
                EXPECT_EQ(result.error, answer.error) << where;
            }
        }
    }
}

} // namespace
