// fuzz_support.h: what the fuzz targets share: a scratch directory for the
// files a reader under test opens, made once per process; the split of one
// input into the several files a step reads; and a console that writes
// nothing, so that the steps' screen lines do not flood the fuzzer's output.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace mira::fuzz {

// In memory where the host has a tmpfs for it: the targets rewrite their
// files on every input, and many of them run at once. Removed at exit.
inline const std::string& scratch_dir() {
  // Never destroyed: the exit handler still needs it.
  static const std::string& dir = *[] {
    const std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/mira-fuzz-XXXXXX";
    const char* made = ::mkdtemp(tmpl.data());
    if (made == nullptr) return new std::string(base);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_dir(), ignored);
    });
    return new std::string(made);
  }();
  return dir;
}

// A directory under the scratch directory (made when missing).
inline std::string scratch_subdir(const char* name) {
  const std::string path = scratch_dir() + "/" + name;
  ::mkdir(path.c_str(), 0777);
  return path;
}

// Writes bytes to a host file.
inline void write_host_file(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f != nullptr) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// Writes the input to a scratch file and returns its path.
inline std::string scratch_file(const char* name, const std::uint8_t* data, std::size_t size) {
  const std::string path = scratch_dir() + "/" + name;
  write_host_file(path, std::string_view(reinterpret_cast<const char*>(data), size));
  return path;
}

// The separator between the files of one input: a line holding "%%". The
// seed files are written that way, so the parts stay readable.
inline constexpr std::string_view kPartSeparator = "\n%%\n";

// Splits an input into exactly `count` parts at the separator; missing parts
// are empty and the last part takes the rest.
inline std::vector<std::string> split_parts(const std::uint8_t* data, std::size_t size,
                                            std::size_t count) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (parts.size() + 1 < count) {
    const std::size_t at = in.find(kPartSeparator, start);
    if (at == std::string_view::npos) break;
    parts.emplace_back(in.substr(start, at - start));
    start = at + kPartSeparator.size();
  }
  parts.emplace_back(start <= in.size() ? in.substr(start) : std::string_view());
  parts.resize(count);
  return parts;
}

// The lines of a text, split at LF (a CR before it is dropped).
inline std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

// The n-th line (from 0), empty when there is none.
inline std::string line_or_empty(const std::vector<std::string>& lines, std::size_t n) {
  return n < lines.size() ? lines[n] : std::string();
}

// The steps show lines on the console; in a fuzz run it writes nothing.
inline void quiet_console() {
  ::setenv("MIRA_CONSOLE", "none", 1);
  console_open();
}

// Reads a whole host file; empty when missing.
inline std::string read_host(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  char buf[4096];
  for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, got);
  std::fclose(f);
  return out;
}

// A finding: the property a target checks does not hold.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

// An argument vector from the input, split at its zero bytes, after the
// program's name; argv ends with a null pointer as main's does.
struct FuzzArguments {
  std::vector<std::string> args;
  std::vector<char*> argv;
};

inline FuzzArguments split_arguments(const char* program, const std::uint8_t* data,
                                     std::size_t size) {
  FuzzArguments a;
  a.args.emplace_back(program);
  std::string arg;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      a.args.push_back(arg);
      arg.clear();
    } else {
      arg.push_back(static_cast<char>(data[i]));
    }
  }
  a.args.push_back(arg);
  for (std::string& s : a.args) a.argv.push_back(s.data());
  a.argv.push_back(nullptr);
  return a;
}

}  // namespace mira::fuzz
