#!/bin/sh
# Checks the layers of the sources: run by make check as the test
# SourceLayers, and by hand as `sh tools/check_layers.sh [ROOT]`.
#
# The rooms of source/common/ are layers, bottom first:
#     base console files run lines text
# A room's code (every file but a *_test.cpp) includes only its own headers
# and those of the rooms before it, so no two rooms include each other. A
# header of source/common/ is included by its room ("files/named_file.h").
# No production file under source/ includes test code: GoogleTest, Google
# Benchmark, a header of tests/ or a *_test_fixture.h; and no fixture lies
# under source/. Every fault found is printed, one a line, and the check
# fails; else it prints which room uses which.
ROOMS="base console files run lines text"

root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2
[ -d source/common ] && [ -d tests ] || {
    echo "check_layers: $root holds no source/common and tests" >&2
    exit 2
}

status=0
for folder in source/common/*/; do
    room=$(basename "$folder")
    case " $ROOMS " in
    *" $room "*) ;;
    *)
        echo "source/common/$room/ is a room of no layer: add it to the order"
        status=1
        ;;
    esac
done
for fixture in $(find source -name '*_test_fixture.h'); do
    echo "$fixture: a test fixture under source/ (fixtures live in tests/)"
    status=1
done

# Each production file with its includes, to one awk that knows the rooms'
# order and the headers of tests/.
testHeaders=$(cd tests && find . -name '*.h' | sed 's|^\./||' | tr '\n' ' ')
find source -name '*.h' -o -name '*.cpp' | grep -v '_test\.cpp$' | sort |
    xargs grep -H '^[[:space:]]*#[[:space:]]*include' |
    awk -v rooms="$ROOMS" -v testHeaders="$testHeaders" '
    BEGIN {
        n = split(rooms, order, " ")
        for (i = 1; i <= n; i++) rank[order[i]] = i
        split(testHeaders, list, " ")
        for (i in list) fromTests[list[i]] = 1
    }
    {
        file = $0
        sub(/:.*/, "", file)
        line = substr($0, length(file) + 2)
        dir = file
        sub(/\/[^\/]*$/, "", dir)
        if (line ~ /<(gtest|gmock|benchmark)\//) {
            fault(file, "includes test code: " line)
            next
        }
        if (line !~ /"/) next
        name = line
        sub(/^[^"]*"/, "", name)
        sub(/".*$/, "", name)
        if (name ~ /_test_fixture\.h$/) {
            fault(file, "includes a test fixture: " name)
            next
        }
        if (name ~ /(^|\/)\.\.\//) {
            fault(file, "includes by a path up the tree: " name)
            next
        }
        beside = (system("test -f \"" dir "/" name "\"") == 0)
        if (!beside && (name in fromTests)) {
            fault(file, "includes a header of tests/: " name)
            next
        }
        if (file !~ /^source\/common\//) next
        room = file
        sub(/^source\/common\//, "", room)
        sub(/\/.*$/, "", room)
        if (name !~ /\//) {
            fault(file, "includes \"" name "\", not by its room")
            next
        }
        used = name
        sub(/\/.*$/, "", used)
        if (!(used in rank)) {
            fault(file, "includes " name ", which lies in no room of the order")
            next
        }
        if (used == room) next
        ties[room " " used] = 1
        if (rank[used] > rank[room])
            fault(file, "(" room "/) includes " name ": " used "/ lies above " room "/")
    }
    function fault(where, what) {
        print where ": " what
        faults++
    }
    END {
        for (tie in ties) {
            split(tie, pair, " ")
            if ((pair[2] " " pair[1]) in ties && pair[1] < pair[2]) {
                print "rooms " pair[1] "/ and " pair[2] "/ include each other"
                faults++
            }
        }
        if (faults) exit 1
        for (i = 1; i <= n; i++) {
            uses = ""
            for (j = 1; j <= n; j++)
                if ((order[i] " " order[j]) in ties) uses = uses " " order[j] "/"
            printf "%s/ uses%s\n", order[i], uses == "" ? " no other room" : uses
        }
    }' || status=1

[ $status = 0 ] || echo "check_layers: the layers are broken (see above)"
exit $status
