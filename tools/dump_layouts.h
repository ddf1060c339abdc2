// dump_layouts.h: what miradump knows of each file it shows: the record
// length and, for every field, its name, offset, width and encoding (taken
// from the record headers of common/), and how a field's bytes are shown as
// text and as JSON.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace mira {

enum class FieldKind {
  kText,         // fixed-width code-page-437 text
  kInt16,        // signed 16-bit, little-endian
  kWord,         // unsigned 16-bit, little-endian
  kInt32,        // signed 32-bit, little-endian
  kByte,         // one unsigned byte
  kSingle,       // IEEE 754 single, little-endian
  kMbfDouble,    // 8-byte Microsoft Binary Format number
  kMbfSingle,    // 4-byte Microsoft Binary Format number
  kMbfSingles,   // a run of 4-byte MBF numbers
  kYymmdd,       // six digits yymmdd
  kYmdBytes,     // three bytes: year (two digits), month, day
  kConferences,  // 5-byte conference mask, conferences 0..39
  kSysFlag,      // "-1" on, " 0" off
  kRaw,          // bytes not interpreted: shown in hex
};

struct DumpField {
  const char* key;    // JSON name
  const char* label;  // text name
  Field field;
  FieldKind kind;
  const char* column;  // heading in the one-row-per-record table; nullptr: not shown there
};

enum class DumpKind { kUsers, kIndex, kSys, kNodes, kLastusOpus, kLastusMax, kOpus, kMax, kRbbs };

struct DumpLayout {
  DumpKind kind;
  const char* name;   // the word on the command line
  const char* title;  // what the file is
  int record_size;
  bool single_record;  // one record per file: always shown in full
  std::span<const DumpField> fields;
};

// The layout named by a command-line word, or nullptr.
const DumpLayout* find_layout(std::string_view name);
const DumpLayout& layout_of(DumpKind kind);
std::span<const DumpLayout> all_layouts();

// A field of a record, shown three ways.
struct ShownField {
  std::string full;  // the full view: the value with what it means
  std::string cell;  // a table cell: short, no padding
  std::string json;  // a JSON value
};
ShownField show_field(const std::uint8_t* record, const DumpField& f);

// yymmdd as an ISO date (years 80..99 are 19yy, 00..79 20yy); empty when the
// six characters are not a valid date.
std::string iso_date(std::string_view yymmdd);

}  // namespace mira
