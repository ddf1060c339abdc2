/*
 * Builds the 128-byte door record from the node's settings, the caller's users record and the
 * hand-over values, and reads five of its fields back. Both directions use the same Field
 * constants, so a moved field stays in step on the two sides. The node number is checked before
 * anything is filled in, so an illegal one leaves by the error and no record is returned.
 */
#include "common/pcboard_sys.h"

#include <algorithm>

#include "common/pcboard_dat.h"
#include "common/text.h"
#include "platform/run_error.h"

namespace mira {

PcboardSys encode_pcboard_sys(const PcboardSysNode& node, const UsersRecord& caller,
                              const HandOver& h) {
  // The node number goes into one byte: one a board cannot have is error 5.
  check_node_number(node.node_number);
  const double node_number = round_half_even(numeric_value(node.node_number));

  const std::uint8_t* rec = caller.bytes.data();
  PcboardSys out;
  std::uint8_t* p = out.bytes.data();
  put_flag(p, kSysDisplay, true);
  put_flag(p, kSysPrinter, false);
  put_flag(p, kSysPageBell, false);
  put_flag(p, kSysCallerAlarm, false);
  put_text(p, kSysSysopFlag, " ");
  put_flag(p, kSysErrorCorrected, h.marker == "/REL");
  put_text(p, kSysGraphics, std::string(1, h.graphics));
  put_text(p, kSysChatStatus, "A");
  const std::string locked = trim_blanks(node.locked_port_speed);
  // A locked speed above zero wins, even for a local caller. Without one, a remote caller gets the
  // connect speed and a local caller "0".
  put_text(p, kSysPortSpeed,
           numeric_value(locked) > 0 ? locked
           : node.remote             ? std::string(h.connection)
                                     : std::string("0"));
  put_text(p, kSysConnectSpeed, h.connection);
  put_i16(p, kSysUserRecord, node.user_record);
  // The field is 25 characters wide and so never an empty text: next_token starts a new scan here,
  // and a scan the calling code had in progress is lost.
  put_text(p, kSysFirstName, upper_ascii(next_token(get_text(rec, kUserName), " \t\"\r\n")));
  put_text(p, kSysPassword, upper_ascii(get_text(rec, kUserPassword)));
  // The logon is moved back by the minutes already used: a session begun at minute 600 with 45 of
  // 60 minutes left gives 600 - 15 = 585. Shortly after midnight the result can be negative, and
  // it is stored that way.
  put_i16(p, kSysLogonMinute,
          to_int16_saturated(node.session_start_minute - (h.time_allowed - h.minutes_left)));
  put_i16(p, kSysTimeUsedToday, 0);
  put_text(p, kSysLogonTime, node.logon_time);
  put_i16(p, kSysTimeAllowed, static_cast<std::int16_t>(h.time_allowed));
  put_i16(p, kSysDownloadAllowance, static_cast<std::int16_t>(h.download_kb));
  put_u8(p, kSysConference, 0);
  const std::uint8_t joined[5] = {1, 0, 0, 0, 0};
  std::copy(joined, joined + 5, p + kSysJoined.offset);
  fill_field(p, kSysScanned, 0);
  put_i16(p, kSysConfAddTime, 0);
  put_i16(p, kSysTimeCredit, 0);
  put_text(p, kSysLanguage, "");
  // A raw copy, which relies on both name fields being 25 bytes wide; zero bytes in the users
  // record are carried over unchanged.
  std::copy(rec + kUserName.offset, rec + kUserName.offset + kUserName.width,
            p + kSysFullName.offset);
  put_i16(p, kSysMinutesRemaining, to_int16_saturated(h.minutes_left));
  put_u8(p, kSysNodeNumber, static_cast<std::uint8_t>(node_number));
  put_text(p, kSysEventTime, node.event_time);
  put_text(p, kSysEventActive, node.event_active);
  put_text(p, kSysSlideEvent, node.slide_event);
  fill_field(p, kSysMessageNumber, 0);
  const std::string port = trim_blanks(node.com_port_digit);
  put_text(p, kSysCommPort, node.remote ? port.substr(0, 1) : std::string("0"));
  put_text(p, kSysReserved, "");
  return out;
}

DoorValues decode_pcboard_sys(const PcboardSys& sys) {
  const std::uint8_t* p = sys.bytes.data();
  DoorValues door;
  door.logon_minute = get_i16(p, kSysLogonMinute);
  door.time_credit = get_i16(p, kSysTimeCredit);
  door.minutes_remaining = get_i16(p, kSysMinutesRemaining);
  door.user_record = get_i16(p, kSysUserRecord);
  door.full_name = get_text(p, kSysFullName);
  return door;
}

}  // namespace mira
