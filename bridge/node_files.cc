/*
 * Maintains a node's activity log, its record in the node status file and its node data file
 * through a call. The log is opened once into run.log, while the status and users files are
 * opened, changed under a record lock and closed within one function. open_log has to run before
 * prepare_node_data, whose log lines would otherwise be dropped. mark_node sets run.node_marked,
 * which free_marked_node tests and clears. write_node_data stores the two values that
 * prepare_node_data reads back in a later run.
 */
#include "bridge/node_files.h"

#include <cmath>

#include "bridge/caller_io.h"
#include "common/node_names.h"
#include "common/node_status.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/dos_path.h"
#include "platform/file_io.h"
#include "platform/run_error.h"
#include "platform/text_file.h"

namespace mira {
namespace {

// Characters from `start` (from 0), as many of `count` as the text holds.
std::string mid(const std::string& s, std::size_t start, std::size_t count) {
  // substr throws when start lies past the end, so a date field that is too short yields empty or
  // shorter parts instead.
  return start >= s.size() ? std::string() : s.substr(start, count);
}

}  // namespace

std::string log_file_name(const BridgeRun& run) {
  return log_file_path(run.work_dir, run.node_number);
}

// Shared by prepare_node_data and write_node_data, so both work on the same file.
std::string node_data_file_name(const BridgeRun& run) {
  return node_data_file_path(run.work_dir, run.node_number);
}

void open_log(BridgeRun& run) {
  run.log = open_dos_file(log_file_name(run), OpenMode::kAppend, Share::kShared, 0, Links::kRefuse);
}

void write_log_line(const BridgeRun& run, std::string_view text) {
  if (run.log.fd < 0) return;
  // One clock reading serves both date and time, so a line written at midnight cannot pair the old
  // date with the new time.
  const LocalTime now = local_now();
  // Nothing separates the time from the text, so callers begin their text with a blank.
  append_bytes(run.log, "D" + date_log(now) + " T" + time_log(now) + std::string(text) + "\r\n");
}

void write_log_text(const BridgeRun& run, std::string_view text) {
  if (run.log.fd < 0) return;
  append_bytes(run.log, std::string(text) + "\r\n");
}

void mark_node(BridgeRun& run) {
  DosFile f = open_dos_file(run.node_status_path, OpenMode::kReadWriteOrCreate, Share::kShared,
                            kNodeStatusSize);
  close_on_error(f, [&] {
    const double node = numeric_value(run.node_number);
    NodeStatusRecord rec;
    // Records count from 1. Node "3" gives record 3 and text "3 "; node "0" keeps these defaults,
    // record 1 and text "1 ".
    long n = 1;
    std::string node_text = "1 ";
    std::size_t within = 0;
    if (node == 0) {
      lock_record(f, n);
    } else {
      n = static_cast<long>(round_half_even(node));
      within = read_record(f, n, rec.bytes.data());
      lock_record(f, n);
      node_text = run.node_number + " ";
    }
    // Copied before the fields change, because rewrite_record takes both the old and the new
    // bytes.
    const NodeStatusRecord as_read = rec;
    put_text(rec.bytes.data(), kNodeCity, "");
    put_text(rec.bytes.data(), kNodeName, "");
    put_text(rec.bytes.data(), kNodeText, node_text);
    put_text(rec.bytes.data(), kNodeStatusText, "L ");
    // The record is the node's own: what the read before the lock found is
    // what the write replaces. Node 0's record was not read.
    if (node == 0)
      write_record(f, n, rec.bytes.data());
    else
      rewrite_record(f, n, rec.bytes.data(), as_read.bytes.data(), within);
    unlock_record(f, n);
  });
  close_dos_file(f);
  // Reached only when the write and close succeeded; after an exception free_marked_node has
  // nothing to undo.
  run.node_marked = true;
}

void free_marked_node(BridgeRun& run) {
  if (!run.node_marked) return;
  // Cleared before the file work, so a second call returns at once even if this one throws.
  run.node_marked = false;
  const long n = node_status_record(run.node_number);
  const NodeStatusRecord rec = free_node_record(run.node_number);
  DosFile f = open_dos_file(run.node_status_path, OpenMode::kReadWriteExisting, Share::kShared,
                            kNodeStatusSize);
  close_on_error(f, [&] {
    lock_record(f, n);
    write_record(f, n, rec.bytes.data());
    unlock_record(f, n);
  });
  close_dos_file(f);
}

void prepare_node_data(BridgeRun& run) {
  const std::string file = node_data_file_name(run);
  // The open that reads the file is its existence test.
  TextReader data;
  if (!open_text_input_if_exists(file, data, Links::kRefuse)) {
    const std::string shown = visible_text(file);
    show_line("\a\a");
    show_line("File '" + shown + "' not found.");
    show_line("File '" + shown + "' created.");
    write_log_line(run, " --> File '" + shown + "' not found.");
    write_log_line(run, " --> File '" + shown + "' created.");
    // The "0" written here leads to the SysOp branch below, so a new file touches no users record.
    write_text_file(file, {"0", "012990"}, Links::kRefuse);
    data = open_text_input(file);
  }
  const std::vector<std::string> fields = read_node_data_fields(data);
  if (fields.empty()) {
    show_line("WARNING <-- Data File `DalvigX.DTA' has errors.");
    write_log_line(run, " WARNING <-- Data file `DalvigX.DTA' has errors.");
    return;
  }
  DosFile users =
      open_dos_file(run.users_path, OpenMode::kReadWriteOrCreate, Share::kShared, kUsersRecordSize);
  close_on_error(users, [&] {
    const double v = numeric_value(fields[0]);
    if (v <= 0) {
      run.last_caller = "SysOp";
      run.caller_record = 1;
      // Leaves the lambda, not the function: the users file is still closed below.
      return;
    }
    // A record past the end (the users file was rebuilt since) is left
    // alone: touching it would extend the users file. The test comes
    // before the conversion, which a number no file can hold would break.
    const double nearest = round_half_even(v);
    if (nearest > static_cast<double>(record_count_at_open(users))) return;
    const auto n = static_cast<long>(nearest);
    // The date is required only here, so a file holding just "0" is accepted.
    if (fields.size() < 2) throw_run_error(kInputPastEnd);
    const std::string& d = fields[1];
    lock_record(users, n);
    std::size_t within = 0;
    const UsersRecord as_read = read_users_record(users, n, &within);
    UsersRecord rec = as_read;
    // Turns MMDDYY into YYMMDD: "012990" gives "90" + "01" + "29", stored as "900129".
    put_text(rec.bytes.data(), kUserLastCallDate, mid(d, 4, 2) + mid(d, 0, 2) + mid(d, 2, 2));
    run.last_caller = trim_right_blanks(get_text(rec.bytes.data(), kUserName));
    rewrite_users_record(users, n, rec, as_read, within);
    unlock_record(users, n);
  });
  close_dos_file(users);
}

void write_node_data(const BridgeRun& run) {
  write_text_file(node_data_file_name(run),
                  {decimal_text_no_blank(run.caller_record), run.session_date}, Links::kRefuse);
}

}  // namespace mira
