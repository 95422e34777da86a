// A test's editor in memory: a host that collects the console output and,
// apart, standard error, and the run state with a list loaded from the given
// texts as the program loads a file, so that the find index works on it as
// in a run.
#pragma once

#include "console_capture.h"
#include "editor.h"
#include "memory_file.h"
#include "text/line_file.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <unistd.h>

struct EditorFixture : testing::Test {
    Host host;
    ConsoleCapture capture;
    std::string& printed = capture.output;
    Editor editor;

    void SetUp() override {
        captureConsole(host.console, capture);
        editor.host = &host;
    }

    // The texts back to back are the file; an empty one holds no line.
    void useLines(std::initializer_list<std::string_view> texts) {
        editor.lines = LineList{};
        editor.finds = FindIndex{}; // it knows the lines it was built on
        std::string file;
        for (std::string_view text : texts) {
            file += text;
        }
        auto reader = std::make_unique<TextReader>();
        const int fd = memoryFile(file);
        startReader(*reader, host.files, fd);
        loadLines(host, editor.lines, *reader, false);
        close(fd);
    }
};
