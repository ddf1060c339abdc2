/*
 * Frees the call's node by overwriting its record in the node status file, then takes the caller's
 * values from the node data file in the work directory.
 */
#include "postdoor/node_files.h"

#include "common/node_names.h"
#include "common/node_status.h"
#include "common/text.h"
#include "platform/run_error.h"

namespace mira {

void free_node(PostdoorRun& run) {
  const long n = node_status_record(run.node_number);
  const NodeStatusRecord rec = free_node_record(run.node_number);
  run.node_status_file = open_dos_file(run.node_status_path, OpenMode::kReadWriteOrCreate,
                                       Share::kShared, kNodeStatusSize);
  write_record(run.node_status_file, n, rec.bytes.data());
  close_dos_file(run.node_status_file);
}

void read_node_data(PostdoorRun& run) {
  const std::vector<std::string> fields = read_node_data_file(
      node_data_file_path(work_directory(run.config[kConfigWorkDirectory]), run.node_number));
  // Tested before either value is stored. This error is not the one run_step absorbs, so it ends
  // the run.
  if (fields.size() < 2) throw_run_error(kInputPastEnd);
  run.caller_record = numeric_value(fields[0]);
  run.logon_date = fields[1];
}

}  // namespace mira
