#include "tools/dump_render.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/text.h"
#include "tools/text_escape.h"

namespace mira {
namespace {

// Covers the kinds that show a single number, so their digits line up. Lists, dates and flags stay
// left-aligned.
bool right_aligned(FieldKind k) {
  return k == FieldKind::kInt16 || k == FieldKind::kWord || k == FieldKind::kInt32 ||
         k == FieldKind::kByte || k == FieldKind::kSingle || k == FieldKind::kMbfDouble ||
         k == FieldKind::kMbfSingle;
}

// Display width of UTF-8 text: one column per code point.
std::size_t columns(std::string_view s) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so a two-byte letter
  // counts once.
  for (const char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Text wider than the column is returned whole; the comparison also keeps the unsigned subtraction
// from wrapping round.
std::string pad(std::string_view s, std::size_t width, bool right) {
  const std::size_t w = columns(s);
  const std::string fill(w < width ? width - w : 0, ' ');
  return right ? fill + std::string(s) : std::string(s) + fill;
}

// Records are counted from 1: record 3 of a 27-byte layout starts at byte 54. The caller must have
// checked n against the record count.
const std::uint8_t* record_at(std::string_view bytes, const DumpLayout& layout, long n) {
  return reinterpret_cast<const std::uint8_t*>(bytes.data()) +
         static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(layout.record_size);
}

std::string plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string size_line(const DumpLayout& layout, long count, std::size_t extra) {
  std::string s =
      plural(count, "record", "records") + " of " + std::to_string(layout.record_size) + " bytes";
  if (extra)
    s +=
        ", and " + plural(static_cast<long>(extra), "byte", "bytes") + " that make no whole record";
  return s;
}

// A field as the request may show it: a password only when asked for
// (--passwords), so that a dump on the screen or in a report gives none away.
ShownField shown(const std::uint8_t* rec, const DumpField& f, const DumpRequest& request) {
  if (!request.passwords && std::string_view(f.key) == "password")
    return {"(hidden: --passwords shows it)", "(hidden)", "null"};
  return show_field(rec, f);
}

std::string full_record_text(const DumpLayout& layout, const std::uint8_t* rec,
                             const DumpRequest& request) {
  std::size_t label_width = 5;
  for (const DumpField& f : layout.fields)
    label_width = std::max(label_width, std::string_view(f.label).size());
  std::string out = "OFFSET WIDTH  " + pad("FIELD", label_width, false) + "  VALUE\n";
  char num[32];
  for (const DumpField& f : layout.fields) {
    std::snprintf(num, sizeof num, "%6d %5d  ", f.field.offset, f.field.width);
    out += num + pad(f.label, label_width, false) + "  " + shown(rec, f, request).full + "\n";
  }
  return out;
}

std::string table_text(const DumpLayout& layout, std::string_view bytes, long count,
                       const DumpRequest& request) {
  std::vector<const DumpField*> cols;
  for (const DumpField& f : layout.fields)
    if (f.column) cols.push_back(&f);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::size_t> width(cols.size() + 1, 0);
  width[0] = 3;  // "REC"
  for (std::size_t c = 0; c < cols.size(); ++c) width[c + 1] = columns(cols[c]->column);
  for (long n = 1; n <= count; ++n) {
    std::vector<std::string> row{std::to_string(n)};
    for (const DumpField* f : cols)
      row.push_back(shown(record_at(bytes, layout, n), *f, request).cell);
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], columns(row[c]));
    rows.push_back(std::move(row));
  }
  const auto line = [&](const std::vector<std::string>& cells) {
    std::string s;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const bool right = c == 0 || right_aligned(cols[c - 1]->kind);
      if (c) s += "  ";
      s += pad(cells[c], width[c], right);
    }
    return trim_right_blanks(s) + "\n";
  };
  std::vector<std::string> head{"REC"};
  for (const DumpField* f : cols) head.push_back(f->column);
  std::string out = line(head);
  for (const auto& row : rows) out += line(row);
  return out;
}

// A host path as given: UTF-8 passes, control codes are escaped.
std::string printable_path(std::string_view path) {
  std::string out;
  for (const char c : path) {
    // The cast matters where char is signed: bytes of UTF-8 letters would be negative and count as
    // control codes.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      out += escape_text(std::string(1, c));
    } else {
      out += c;
    }
  }
  return out;
}

std::string json_record(const DumpLayout& layout, const std::uint8_t* rec, long n,
                        const DumpRequest& request) {
  std::string out = "    {\n      \"record\": " + std::to_string(n);
  for (const DumpField& f : layout.fields)
    out += ",\n      \"" + std::string(f.key) + "\": " + shown(rec, f, request).json;
  return out + "\n    }";
}

}  // namespace

DumpResult render_dump(const DumpLayout& layout, std::string_view path, std::string_view bytes,
                       const DumpRequest& request) {
  DumpResult r;
  const auto size = static_cast<std::size_t>(layout.record_size);
  const long count = static_cast<long>(bytes.size() / size);
  const std::size_t extra = bytes.size() % size;
  long first = 1, last = count;
  if (request.record > 0) {
    first = last = request.record;
  } else if (layout.single_record) {
    first = last = 1;
  }
  if (first <= last && last > count) {
    r.error = count == 0 ? "holds no whole record of " + std::to_string(size) + " bytes"
                         : "has " + plural(count, "record", "records") + "; there is no record " +
                               std::to_string(last);
    return r;
  }
  const bool full = request.record > 0 || layout.single_record;

  if (request.json) {
    std::string& o = r.out;
    o = "{\n  \"file\": " + json_string(path, false) + ",\n  \"kind\": \"" + layout.name +
        "\",\n  \"title\": " + json_string(layout.title) +
        ",\n  \"record_size\": " + std::to_string(size) +
        ",\n  \"record_count\": " + std::to_string(count) +
        ",\n  \"extra_bytes\": " + std::to_string(extra) + ",\n  \"records\": [";
    for (long n = first; n <= last; ++n)
      o += (n == first ? "\n" : ",\n") +
           json_record(layout, record_at(bytes, layout, n), n, request);
    o += count > 0 && first <= last ? "\n  ]\n}\n" : "]\n}\n";
    r.ok = true;
    return r;
  }

  r.out = std::string(layout.title) + ": " + printable_path(path) + "\n";
  if (full) {
    r.out += "record " + std::to_string(first) + " of " + std::to_string(count) + " (" +
             std::to_string(size) + " bytes at offset " +
             std::to_string(static_cast<std::size_t>(first - 1) * size) + ")";
    if (extra)
      r.out += "; the file also holds " + plural(static_cast<long>(extra), "byte", "bytes") +
               " that make no whole record";
    r.out += "\n\n" + full_record_text(layout, record_at(bytes, layout, first), request);
  } else {
    r.out += size_line(layout, count, extra) + "\n";
    if (count > 0) r.out += "\n" + table_text(layout, bytes, count, request);
  }
  r.ok = true;
  return r;
}

// Compares the whole name, so it must come without a directory. The length is used for USERS
// alone; null means that no guess is made.
const DumpLayout* guess_layout(std::string_view file_name, std::uint64_t length) {
  const std::string name = upper_ascii(file_name);
  const auto starts = [&](std::string_view p) { return name.rfind(p, 0) == 0; };
  const auto ends = [&](std::string_view s) {
    return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
  };
  if (name == "PCBOARD.SYS") return &layout_of(DumpKind::kSys);
  if (starts("PCBNDX.")) return &layout_of(DumpKind::kIndex);
  if (name == "USERNET.DAT") return &layout_of(DumpKind::kNodes);
  if (starts("LASTUS") && ends(".DAT")) return &layout_of(DumpKind::kLastusOpus);
  if (starts("LASTUS") && ends(".BBS")) return &layout_of(DumpKind::kLastusMax);
  if (name == "USER.DAT") return &layout_of(DumpKind::kOpus);
  if (name == "USER.BBS") return &layout_of(DumpKind::kMax);
  if (name == "USERS") {
    // PCBoard and RBBS both call their user file USERS; the record length
    // tells them apart unless it fits both.
    const bool pcb = length % 400 == 0, rbbs = length % 128 == 0;
    // 800 bytes leave 32 when divided by 128, so this is the PCBoard file. 3200 fits both lengths,
    // as does 0, and such files fall through to null.
    if (pcb && !rbbs) return &layout_of(DumpKind::kUsers);
    if (rbbs && !pcb) return &layout_of(DumpKind::kRbbs);
  }
  return nullptr;
}

}  // namespace mira
