// A test's editor in memory: a host that collects the console output, and
// the run state with a list loaded from the given texts as the program loads
// a file, so that the find index works on it as in a run.
#pragma once

#include "console_capture.h"
#include "editor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

struct EditorFixture : testing::Test {
    Host host;
    std::string printed;
    Editor editor;

    void SetUp() override {
        captureOutput(host.console, printed);
        editor.host = &host;
    }
    void TearDown() override { clearLines(editor.lines); }

    // The texts back to back are the file; an empty one holds no line.
    void useLines(std::initializer_list<std::string_view> texts) {
        clearLines(editor.lines);
        editor.finds = FindIndex{}; // it knows the lines it was built on
        std::string file;
        for (std::string_view text : texts) {
            file += text;
        }
        auto reader = std::make_unique<TextReader>();
        startMemoryReader(*reader, file.data(), file.size());
        loadLines(host, editor.lines, *reader, false);
    }
};
