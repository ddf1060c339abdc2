#include "platform/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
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

// What a run has learnt of its directories. A directory does not come and
// go while the programs run, so a directory path resolved once is taken from
// here for the rest of the run; on a network file system every lookup is a
// round trip. A directory's listing, read for a name that is not there in
// its exact case, is kept too and read again only when it does not hold the
// name (the file may be new), so that names the programs spell in another
// case than the files carry cost one listing per directory and run.
struct Listing {
  std::vector<std::string> names;
};
std::map<std::string, std::string> g_directories;  // key of a DOS directory -> host directory
std::map<std::string, Listing> g_listings;         // host directory -> its entries
// The host name each DOS path spelt in another case than its file was found
// (or created) under, tried first by the next open of the same path.
std::map<std::string, std::string> g_names;
// Whether the last look-up matched a name from a kept listing.
bool g_matched_kept = false;

std::vector<std::string> read_listing(const std::string& dir_path) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir_path.c_str());
  // Out of descriptors the entries cannot be looked at; going on with the
  // name as given would take a file that differs in case for a missing one.
  if (d == nullptr && is_resource_shortage(errno)) throw_errno(errno);
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

// The entries of `dir_path` that equal `component` but for case: from the
// kept listing, or from a fresh one when the kept one has none.
std::vector<std::string> case_matches(const std::string& dir_path, const std::string& component) {
  std::vector<std::string> matches;
  const auto collect = [&](const Listing& l) {
    matches.clear();
    for (const std::string& name : l.names)
      if (iequal(name, component)) matches.push_back(name);
  };
  const auto kept = g_listings.find(dir_path);
  if (kept != g_listings.end()) {
    collect(kept->second);
    g_matched_kept = !matches.empty();
    if (!matches.empty()) return matches;
  }
  Listing& l = g_listings[dir_path];
  l.names = read_listing(dir_path);
  collect(l);
  return matches;
}

struct Match {
  std::string name;
  bool found = false;  // an entry of that name exists
};

// Finds the directory entry that a component names, as DOS would. With
// `exact_known_missing` the exact-case name was already tried and is not
// there. A trace is told the entries of a case-only clash.
Match match_component(const std::string& dir, const std::string& component, bool last, PathUse use,
                      DosPathTrace* trace, bool exact_known_missing = false) {
  if (component == "." || component == "..") return {component, true};
  const std::string dir_path = dir.empty() ? "." : dir;
  struct stat st {};
  if (!exact_known_missing && ::lstat(join(dir, component).c_str(), &st) == 0) {
    return {component, true};  // an exact-case match always wins
  }
  const std::vector<std::string> matches = case_matches(dir_path, component);
  if (matches.size() == 1) return {matches.front(), true};
  if (matches.size() > 1) {
    if (trace != nullptr)
      for (const std::string& m : matches) trace->case_twins.push_back(join(dir, m));
    throw_run_error(kPathFileAccessError);
  }
  if (last && use == PathUse::kCreate) return {upper_ascii(component), false};
  return {component, false};
}

struct Split {
  std::string base;  // empty: the current directory
  std::vector<std::string> components;
};

Split split_dos_path(std::string_view dos_path, DosPathTrace* trace = nullptr) {
  if (dos_path.empty()) throw_run_error(kBadFileName);
  Split out;
  std::string_view rest = dos_path;
  bool has_drive = false;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    out.base = drive_root(rest[0], trace);
    rest.remove_prefix(2);
    has_drive = true;
  }
  if (!rest.empty() && is_separator(rest.front())) {
    if (!has_drive) out.base = current_drive_root(trace);
  }
  std::string current;
  for (char c : rest) {
    if (is_separator(c)) {
      if (!current.empty()) out.components.push_back(current);
      current.clear();
      continue;
    }
    if (c != '.' && is_forbidden_name_char(static_cast<unsigned char>(c))) {
      throw_run_error(kBadFileName);
    }
    current.push_back(c);
  }
  if (!current.empty()) out.components.push_back(current);
  if (out.components.empty()) {
    if (out.base.empty()) throw_run_error(kBadFileName);
    return out;
  }
  // A rooted path cannot climb above the root of its drive, as on DOS.
  if (!out.base.empty()) {
    std::vector<std::string> kept;
    for (const std::string& c : out.components) {
      if (c == ".") continue;
      if (c == "..") {
        if (kept.empty()) throw_run_error(kPathNotFound);
        kept.pop_back();
        continue;
      }
      kept.push_back(c);
    }
    out.components = std::move(kept);
  }
  return out;
}

std::string path_key(const Split& p) {
  std::string key = p.base;
  for (const std::string& c : p.components) key += '\\' + c;
  return key;
}

// The host directory that holds the last component of `p`.
std::string resolve_directory(const Split& p, DosPathTrace* trace = nullptr) {
  std::string key = p.base;
  for (std::size_t i = 0; i + 1 < p.components.size(); ++i) key += '\\' + p.components[i];
  const auto kept = g_directories.find(key);
  if (kept != g_directories.end()) return kept->second;
  std::string path = p.base;
  bool all_found = true;
  for (std::size_t i = 0; i + 1 < p.components.size(); ++i) {
    const Match m = match_component(path, p.components[i], false, PathUse::kExisting, trace);
    all_found = all_found && m.found;
    path = join(path, m.name);
  }
  // A directory that is not there is looked for again next time.
  if (all_found) g_directories.emplace(key, path);
  return path;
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
  const Split p = split_dos_path(dos_path, trace);
  if (p.components.empty()) return p.base;
  const std::string dir = resolve_directory(p, trace);
  const std::string path =
      join(dir, match_component(dir, p.components.back(), true, use, trace).name);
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

std::string resolve_dos_path_exact(std::string_view dos_path) {
  const Split p = split_dos_path(dos_path);
  if (p.components.empty()) return p.base;
  const auto known = g_names.find(path_key(p));
  if (known != g_names.end()) return known->second;
  const std::string path = join(resolve_directory(p), p.components.back());
  if (path.size() > 4000) throw_run_error(kBadFileName);
  return path;
}

std::string resolve_dos_path_after_miss(std::string_view dos_path, PathUse use,
                                        bool* from_kept_listing) {
  g_matched_kept = false;
  const Split p = split_dos_path(dos_path);
  if (p.components.empty()) return p.base;
  const std::string dir = resolve_directory(p);
  // When the exact try was a name kept from before, the name as written has
  // not been tried yet.
  const std::string key = path_key(p);
  const bool exact_tried = g_names.erase(key) == 0;
  const std::string path =
      join(dir, match_component(dir, p.components.back(), true, use, nullptr, exact_tried).name);
  if (path.size() > 4000) throw_run_error(kBadFileName);
  if (path != join(dir, p.components.back())) g_names[key] = path;
  if (from_kept_listing != nullptr) *from_kept_listing = g_matched_kept;
  return path;
}

void note_created_file(const std::string& host_path) {
  const auto slash = host_path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : host_path.substr(0, slash);
  const std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  const auto kept = g_listings.find(dir.empty() ? "/" : dir);
  if (kept == g_listings.end()) return;
  for (const std::string& n : kept->second.names)
    if (n == name) return;
  kept->second.names.push_back(name);
}

void forget_listing_of(const std::string& host_path) {
  const auto slash = host_path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : host_path.substr(0, slash);
  g_listings.erase(dir.empty() ? "/" : dir);
}

void forget_resolved_paths() {
  g_names.clear();
  g_directories.clear();
  g_listings.clear();
}

}  // namespace mira
