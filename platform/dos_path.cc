#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/run_error.h"

namespace mira {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

// The host directory a drive letter stands for.
std::string drive_root(char letter, DosPathTrace* trace) {
  const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  const std::string name = std::string("MIRA_DRIVE_") + up;
  if (trace != nullptr) {
    trace->drive = up;
    trace->variable = name;
  }
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') throw_run_error(kPathNotFound);
  std::string root(value);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (trace != nullptr) trace->root = root;
  return root;
}

std::string current_drive_root(DosPathTrace* trace) {
  const char* d = std::getenv("MIRA_DEFAULT_DRIVE");
  if (trace != nullptr) trace->default_drive = true;
  if (d == nullptr || *d == '\0') {
    if (trace != nullptr) trace->root = "/";
    return "/";
  }
  if (!std::isalpha(static_cast<unsigned char>(d[0]))) {
    if (trace != nullptr) trace->variable = "MIRA_DEFAULT_DRIVE";
    throw_run_error(kPathNotFound);
  }
  return drive_root(d[0], trace);
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Finds the directory entry that a component names, as DOS would.
std::string match_component(const std::string& dir, const std::string& component, bool last,
                            PathUse use, DosPathTrace* trace) {
  if (component == "." || component == "..") return component;
  const std::string dir_path = dir.empty() ? "." : dir;
  struct stat st {};
  if (::lstat(join(dir, component).c_str(), &st) == 0) {
    return component;  // an exact-case match always wins
  }
  DIR* d = ::opendir(dir_path.c_str());
  // Out of descriptors the entries cannot be looked at; going on with the
  // name as given would take a file that differs in case for a missing one.
  if (d == nullptr && is_resource_shortage(errno)) throw_errno(errno);
  std::vector<std::string> matches;
  if (d != nullptr) {
    while (dirent* e = ::readdir(d)) {
      const std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      if (iequal(name, component)) matches.emplace_back(name);
    }
    ::closedir(d);
  }
  if (matches.size() == 1) return matches.front();
  if (matches.size() > 1) {
    if (trace != nullptr)
      for (const std::string& m : matches) trace->case_twins.push_back(join(dir, m));
    throw_run_error(kPathFileAccessError);
  }
  if (last && use == PathUse::kCreate) return upper_ascii(component);
  return component;
}

}  // namespace

bool is_forbidden_name_char(unsigned char c) {
  if (c < 32 || c == 127) return true;
  switch (c) {
    case '"':
    case '*':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '\\':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

void check_name_part(std::string_view part) {
  for (char c : part)
    if (is_forbidden_name_char(static_cast<unsigned char>(c))) throw_run_error(kBadFileName);
}

namespace {

std::string resolve(std::string_view dos_path, PathUse use, DosPathTrace* trace) {
  if (dos_path.empty()) throw_run_error(kBadFileName);
  std::string_view rest = dos_path;
  std::string base;  // empty: the current directory
  bool has_drive = false;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    base = drive_root(rest[0], trace);
    rest.remove_prefix(2);
    has_drive = true;
  }
  if (!rest.empty() && is_separator(rest.front())) {
    if (!has_drive) base = current_drive_root(trace);
  }
  std::vector<std::string> components;
  std::string current;
  for (char c : rest) {
    if (is_separator(c)) {
      if (!current.empty()) components.push_back(current);
      current.clear();
      continue;
    }
    if (c != '.' && is_forbidden_name_char(static_cast<unsigned char>(c))) {
      throw_run_error(kBadFileName);
    }
    current.push_back(c);
  }
  if (!current.empty()) components.push_back(current);
  if (components.empty()) {
    if (base.empty()) throw_run_error(kBadFileName);
    return base;
  }
  // A rooted path cannot climb above the root of its drive, as on DOS.
  if (!base.empty()) {
    std::vector<std::string> kept;
    for (const std::string& c : components) {
      if (c == ".") continue;
      if (c == "..") {
        if (kept.empty()) throw_run_error(kPathNotFound);
        kept.pop_back();
        continue;
      }
      kept.push_back(c);
    }
    components = std::move(kept);
    if (components.empty()) return base;
  }
  std::string path = base;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    path = join(path, match_component(path, components[i], last, use, trace));
  }
  if (path.size() > 4000) throw_run_error(kBadFileName);
  return path;
}

}  // namespace

std::string resolve_dos_path(std::string_view dos_path, PathUse use) {
  return resolve(dos_path, use, nullptr);
}

DosPathTrace trace_dos_path(std::string_view dos_path, PathUse use) {
  DosPathTrace trace;
  try {
    trace.host_path = resolve(dos_path, use, &trace);
  } catch (const RunError& e) {
    trace.error = e.number;
  }
  return trace;
}

}  // namespace mira
