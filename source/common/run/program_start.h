// What both programs do first, so that a run behaves the same however it was
// started.
//
// On POSIX systems: each of standard input, output and error that is closed
// is opened on the null device, so no file the program opens later takes its
// number (and a console message never lands in an output file); a broken pipe
// (SIGPIPE) is ignored, so a reader of the console that goes away makes
// console writes fail quietly instead of ending the run; a file-size limit
// (SIGXFSZ) is ignored, so a file that would grow past it gives a write error
// that the program reports. Children started later get both back at their
// default (process_posix.cpp). On Windows nothing needs doing.
//
// A run ends with endProcess once its exit code is known. By then every
// message has gone out with its own write and the run has given back its
// locks; what is still open is closed by the process's end as by any exit.
// So on POSIX systems the C library's exit handlers are passed over, and the
// heap's chunks go with the process instead of being handed back one by one
// first. Built with a sanitizer or for coverage, the ordinary exit runs, so
// that its end-of-run checks still see the run and the counts are written; on
// Windows it always does.
#pragma once

void prepareProcess();
[[noreturn]] void endProcess(int code);
