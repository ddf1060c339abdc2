// closing.h: a step that opened a file closes it again when it fails, before
// the error goes on to the error trap.
#pragma once

#include "platform/dos_file.h"
#include "platform/text_file.h"

namespace mira {

template <typename Op>
void close_on_error(DosFile& f, Op&& op) {
  try {
    op();
  } catch (...) {
    close_dos_file(f);
    throw;
  }
}

template <typename Op>
void close_on_error(TextReader& r, Op&& op) {
  close_on_error(r.file, op);
}

}  // namespace mira
