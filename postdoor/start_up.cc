/*
 * Fills the run values from the command line, the configuration file and PCBOARD.DAT, and ends the
 * run when something needed is absent. Each step reads what earlier ones stored in the run, so
 * their order matters.
 */
#include "postdoor/start_up.h"

#include "common/node_names.h"
#include "common/pcboard_dat.h"
#include "common/text.h"
#include "platform/console.h"

namespace mira {

std::string config_path_from(std::string_view tail) {
  std::string path;
  // next_token keeps its place between calls: the text starts a scan and an empty string continues
  // it. A second scan must not begin inside this loop.
  for (std::string word = next_token(tail, " "); !word.empty(); word = next_token("", " ")) {
    // Each match replaces the one before, so "-CA.CFG -C" leaves the path empty.
    if (word.starts_with("-C")) path = word.substr(2);
  }
  return path;
}

void parse_command_line(PostdoorRun& run) {
  if (run.command_tail.empty()) end_with_usage(run);
  run.config_path = config_path_from(run.command_tail);
  // A fresh scan from the start of the tail, possible because config_path_from has finished its
  // own.
  for (std::string word = next_token(run.command_tail, " "); !word.empty();
       word = next_token("", " ")) {
    if (word == "MULTI") run.multi_node = MultiNode::kNetwork;
  }
}

void check_config_file(PostdoorRun& run) {
  if (!file_exists(run.config_path)) {
    end_with_missing_file(run, "The Config File you specified, namely ", run.config_path);
  }
}

void read_configuration(PostdoorRun& run) { run.config = read_config(run.config_path); }

void check_data_files(PostdoorRun& run) {
  const std::string& pcboard_dat = run.config[kConfigPcboardDat];
  const std::string& bbs_file = run.config[kConfigBbsUserFile];
  if (!file_exists(pcboard_dat)) {
    end_with_missing_file(run, "The PCB DATAFILE you specified, namely ", pcboard_dat);
  }
  if (!file_exists(bbs_file)) {
    end_with_missing_file(run, "The main BBS User file you specified, namely ", bbs_file);
  }
}

void read_pcboard_settings(PostdoorRun& run) {
  con_line("Parsing PCBOARD.DAT...");
  const PcboardDat dat = read_pcboard_dat(run.config[kConfigPcboardDat]);
  run.users_path = dat.line[kDatUsersFile];
  run.node_status_path = dat.line[kDatNodeStatusFile];
  run.node_number = node_number_text(dat);
  // The flag from the command line goes in as the starting value, so parse_command_line has to
  // come first.
  run.multi_node = multi_node_flag(run.multi_node, dat);
}

void derive_directories(PostdoorRun& run) {
  run.pcboard_dir = directory_of(run.config[kConfigPcboardDat]);
  run.bbs_dir = directory_of(run.config[kConfigBbsUserFile]);
}

void check_settings(PostdoorRun& run) {
  // users_path is filled by read_pcboard_settings, so this test cannot move ahead of it.
  if (run.users_path.empty() || run.config[kConfigBbsUserFile].empty() ||
      run.config[kConfigBbsType].empty())
    end_with_usage(run);
}

void check_pcboard_sys(PostdoorRun& run) {
  const std::string name = pcboard_sys_path(run.pcboard_dir);
  if (!file_exists(name)) {
    sound_bells(3);
    con_line("File '" + visible_text(name) + "' doesn't exist.");
    con_line();
    end_run(run);
  }
}

}  // namespace mira
