// What the tests of safe replacement share: a scratch folder, a host whose
// console is captured and whose file calls go through a plan, and a two-line list to write
// ("new\n", then "text" without a newline).
#pragma once

#include "console_capture.h"
#include "file_faults.h"
#include "replace_named.h"
#include "test_files.h"
#include "text/safe_write.h"

#include <string>
#include <sys/stat.h>

struct ReplaceFixture {
    ScratchFolder folder;
    std::string output;
    Host host;
    FileFaults faults;
    LineList list;

    // othersMayEnter opens the folder to every user, for a test in which
    // another user plants something there.
    explicit ReplaceFixture(bool othersMayEnter = false) {
        captureOutput(host.console, output);
        host.files = faultyFileCalls(faults);
        appendLine(host, list, "new\n");
        appendLine(host, list, "text");
        if (othersMayEnter) {
            chmod(folder.path.c_str(), 0777);
        }
    }
    ReplaceFixture(const ReplaceFixture&) = delete;
    ReplaceFixture& operator=(const ReplaceFixture&) = delete;
    WriteResult last; // the result of the last replace
    WriteOutcome replace(const std::string& name, bool lineFeedOnly = false) {
        WriteWay way;
        way.lineFeedOnly = lineFeedOnly;
        last = replaceNamed(host, name.c_str(), list, way);
        return last.outcome;
    }
};
