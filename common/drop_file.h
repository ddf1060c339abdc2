// drop_file.h: the caller values of the BBS's drop file, which names the
// caller. The bridge takes them to hand the call on; miracheck takes them
// by the same rules to judge a node.
//
// OPUS 1.10 LASTUSxx.DAT, record 1 of 1083 bytes, and Maximus 1.00 / 1.02
// LASTUSxx.BBS, record 1 of 180 bytes (fields in common/bbs_records.h):
// caller name, privilege, connect speed (0: local), OPUS's serial port from 0
// and the time figure.
//
// RBBS 17.2 DORINFOn.DEF, CR LF text, its first twelve lines (common/dorinfo.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/bbs_profile.h"
#include "common/bbs_records.h"
#include "common/dorinfo.h"
#include "common/text.h"

namespace mira {

// The connection a drop file gives: the connect speed as text, or "Local"
// for a local call.
struct DropConnection {
  std::string text;
  bool remote = false;
};

// A LASTUS speed: 0 is a local call.
DropConnection lastus_connection(double speed);
// OPUS and Maximus keep the name as a C string: the bytes after its zero
// byte are left over from an older, longer name. Trimmed, upper case.
std::string lastus_caller_name(const std::uint8_t* lastus, Field f);

// RBBS's serial port line ("COM2"): its last character.
std::string dorinfo_port_digit(const DorinfoLines& lines);
// RBBS writes COM0 for a local call and the port speed, then " BAUD,N,8,1";
// port 0 or speed 0 is a local call.
DropConnection dorinfo_connection(const DorinfoLines& lines);

// The caller's values as a drop file gives them; the runs that read a drop
// file (the bridge's, miracheck's) hold them beside their settings.
struct DropFileValues {
  std::string caller_name;
  std::string connection;  // connect speed as text, or "Local"
  bool remote = false;
  std::string security_text;          // RBBS
  std::int16_t privilege_number = 0;  // Maximus
  std::uint8_t privilege_byte = 0;    // OPUS
  std::string time_text;
};

// The caller values of the record or lines of a drop file, into the run
// that reads them (the bridge's, or miracheck's copy of it): its
// com_port_digit (OPUS and RBBS name the port), caller_name, connection,
// remote, the BBS's own security value (privilege_byte for OPUS,
// privilege_number for Maximus, security_text for RBBS) and time_text.
// What OPUS's and Maximus's LASTUS records both give, at their own offsets.
template <class Run>
void take_lastus_values(const std::uint8_t* lastus, Field speed, Field name, Field time, Run& run) {
  const DropConnection c = lastus_connection(get_i16(lastus, speed));
  run.connection = c.text;
  run.remote = c.remote;
  run.caller_name = lastus_caller_name(lastus, name);
  run.time_text = decimal_text(get_i16(lastus, time));
}

template <class Run>
void take_opus_values(const std::uint8_t* lastus, Run& run) {
  run.com_port_digit = decimal_text_no_blank(get_i16(lastus, kOpusLastusPort) + 1);
  take_lastus_values(lastus, kOpusLastusSpeed, kOpusName, kOpusLastusTime, run);
  run.privilege_byte = get_u8(lastus, kOpusPrivilege);
}

template <class Run>
void take_maximus_values(const std::uint8_t* lastus, Run& run) {
  take_lastus_values(lastus, kMaxLastusSpeed, kMaxName, kMaxTimeFigure, run);
  run.privilege_number = get_i16(lastus, kMaxPrivilege);
}

// A LASTUS record's values by the record layout of the BBS's profile.
template <class Run>
void take_lastus_record_values(BbsLayout layout, const std::uint8_t* lastus, Run& run) {
  if (layout == BbsLayout::kOpus)
    take_opus_values(lastus, run);
  else
    take_maximus_values(lastus, run);
}

template <class Run>
void take_rbbs_values(const DorinfoLines& lines, Run& run) {
  run.com_port_digit = dorinfo_port_digit(lines);
  const DropConnection c = dorinfo_connection(lines);
  run.connection = c.text;
  run.remote = c.remote;
  run.caller_name = dorinfo_caller_name(lines[kDorinfoFirstName], lines[kDorinfoLastName]);
  run.security_text = lines[kDorinfoSecurity];
  run.time_text = lines[kDorinfoMinutesLeft];
}

// The security level the BBS gives the caller, held to the byte of the
// users record: RBBS's security text, a Maximus privilege + 20, OPUS's
// privilege byte; below 0 gives 0, above 255 gives 255. -1 when the BBS type
// is unknown (the record's level then stays).
int drop_file_security_level(BbsType type, std::string_view security_text,
                             std::int16_t privilege_number, std::uint8_t privilege_byte);
template <class Run>
int refreshed_security_level(const Run& run) {
  return drop_file_security_level(run.bbs_type, run.security_text, run.privilege_number,
                                  run.privilege_byte);
}

}  // namespace mira
