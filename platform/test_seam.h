// test_seam.h: a pause at a named point of a run, for the process tests that
// must change a file at one exact moment of a run without racing it.
//
// MIRA_PAUSE_AT=NAME:PATH makes the run, on reaching the point NAME, create
// the file PATH and wait until that file is gone again (at most a minute),
// then go on. Without the variable, or for another point, nothing happens.
#pragma once

#include <string_view>

namespace mira {

void pause_point(std::string_view name);

}  // namespace mira
