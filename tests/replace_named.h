// Replacing a file by its name alone, as a test means it: the name is found
// (unless it is a device's) and the file found replaced at once, with the
// given way of writing (by default as tsy writes its log: CR LF, mode 0666
// less the umask for a new file, nothing echoed).
#pragma once

#include "files/named_file.h"
#include "files/path_names.h"
#include "text/safe_write.h"

inline WriteResult replaceNamed(Host& host, const char* name, const LineList& list,
                                const WriteWay& way = WriteWay{}) {
    NamedFile file;
    if (!isDeviceName(name)) {
        findNamed(host.files, name, file);
    }
    return replaceFound(host, file, name, list, way, nullptr);
}
