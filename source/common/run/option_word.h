// The option word of both programs: a first argument that begins with a
// comma, each letter after it an option, in either case ("vln ,cd",
// "tsy ,rq"). The notes form (",i") is not one. The programs take the
// letters themselves; this tells the one letter each needs before its
// banner, whether the run is quiet.
#pragma once

#include <span>

// Whether the first argument is an option word that holds the letter (given
// in lower case), in either case.
bool optionWordHas(std::span<const char* const> args, char letter);
