// A test's editor in memory: a host that collects the console output, and
// the run state with a list made from the given texts.
#pragma once

#include "console_capture.h"
#include "editor.h"

#include <gtest/gtest.h>

#include <initializer_list>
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

    void useLines(std::initializer_list<std::string_view> texts) {
        clearLines(editor.lines);
        editor.finds = FindIndex{}; // it knows the lines it was built on
        for (std::string_view text : texts) {
            appendLine(host, editor.lines, text);
        }
    }
};
