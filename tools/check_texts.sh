#!/bin/sh
# Checks that the texts the programs print have one home: run by make check
# as the test SourceTexts, and by hand as `sh tools/check_texts.sh [ROOT]`.
#
# A message, a reason or a fixed line the programs print lies in vln's or
# tsy's texts file (source/vln/vln_texts.cpp, source/tsy/tsy_texts.cpp) or,
# for the shared rooms, in source/common/console/common_texts.cpp, and the
# code names it. So no production file under source/ hands a string literal
# to a call that prints or reports (consolePrint, consoleNote,
# consoleWrite, consoleWriteError, consoleReason, fail..., report...,
# refuse...), but for "%s" (a text shown as it is) and "" (none). Every call
# found is printed with its file and line, and the check fails.
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2
[ -d source/vln ] && [ -d source/tsy ] || {
    echo "check_texts: $root holds no source/vln and source/tsy" >&2
    exit 2
}
files=$(find source -name '*.cpp' -o -name '*.h' | grep -v -e '_test\.cpp$' -e '_texts\.cpp$' | sort)
# shellcheck disable=SC2086
perl -0777 -ne '
    my $text = $_;
    while ($text =~ /\b(console(?:Print|Note|Write|WriteError|Reason)|fail\w*|report\w*|refuse\w*)\s*(\((?:[^()"]++|"(?:[^"\\]|\\.)*"|(?2))*\))/g) {
        my ($name, $args, $at) = ($1, $2, $-[0]);
        while ($args =~ /"((?:[^"\\]|\\.)*)"/g) {
            next if $1 eq "%s" || $1 eq "";
            my $line = 1 + (substr($text, 0, $at) =~ tr/\n//);
            print "$ARGV:$line: $name is handed the literal \"$1\": name it in the texts file\n";
            $found = 1;
        }
    }
    END { exit($found ? 1 : 0) }
' $files
