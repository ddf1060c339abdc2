// node_names.h: the names of a node's files, one rule for every program that
// meets them (the bridge reads them, miraback writes them back, mirasample
// lays them out), so that no two programs can name a node's files apart.
//
//   BBS            drop file                    node tag
//   OPUS 1.10      BBS dir \ LASTUS<tag>.DAT    "er" for node 0, else two digits
//   Maximus 1.0x   BBS dir \ LASTUS<tag>.BBS    "er" when the multi-node flag
//                                               is 0, else two digits ("00")
//   RBBS 17.2      BBS dir \ DORINFO<node>.DEF  empty
// Two digits: the node number with a "0" in front when it has one character.
// The node tag also names the bridge's flag files (MIRABE<tag>.GO).
//
// Node data file: work directory \ DALVIG<node>.DTA, two CR LF lines, each
// read as a field (up to a comma, blanks around it removed):
//   1  users-record number of the caller handed to the door ("0": none)
//   2  date of that hand-over, MMDDYY
//
// PCBOARD.SYS lies in the directory of PCBOARD.DAT.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/bbs_records.h"
#include "common/multi_node.h"
#include "common/pcboard_dat.h"
#include "platform/text_file.h"

namespace mira {

// The multi-node flag (common/multi_node.h): line 90's numeric value whenever
// the file reaches line 90, else the command line's.
MultiNode multi_node_flag(MultiNode command_line_flag, const PcboardDat& dat);

// The node tag; a node number DOS does not allow in a name is "Bad file
// name" (64).
std::string node_tag(BbsType type, std::string_view node_number, MultiNode multi_node);

// The drop file's DOS path (empty for no BBS type), its name in lower case
// as messages show it.
std::string drop_file_path(BbsType type, std::string_view bbs_dir, std::string_view node_number,
                           MultiNode multi_node);

// The work directory of configuration line 1: one trailing backslash (after
// trailing blanks) removed.
std::string work_directory(std::string_view config_line1);

std::string node_data_file_path(std::string_view work_dir, std::string_view node_number);
// The bridge's activity log: work directory \ Dalvig<node>.LOG.
std::string log_file_path(std::string_view work_dir, std::string_view node_number);

std::string pcboard_sys_path(std::string_view pcboard_dir);

// The fields of the node data file's lines, as many of the first two as
// the file holds (none for an empty file). A missing file is 53.
std::vector<std::string> read_node_data_file(std::string_view path);
// The same from the file opened for reading already; closes it.
std::vector<std::string> read_node_data_fields(TextReader& r);

}  // namespace mira
