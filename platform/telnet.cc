#include "platform/telnet.h"

namespace mira {
namespace {

// The options the line agrees to: on its side it echoes and suppresses
// go-ahead (what it offers at open); on the client's side only suppressing
// go-ahead. Everything else (line mode, window size, terminal type, binary,
// ...) is refused: the program does not do it.
bool we_agree_to_do(unsigned char option) {
  return option == kOptionEcho || option == kOptionSuppressGoAhead;
}
bool we_agree_client_does(unsigned char option) { return option == kOptionSuppressGoAhead; }

void reply_option(std::string& replies, unsigned char command, unsigned char option) {
  const char bytes[] = {static_cast<char>(kIac), static_cast<char>(command),
                        static_cast<char>(option)};
  replies.append(bytes, sizeof bytes);
}

// Answers a client's WILL, WONT, DO or DONT as RFC 1143 does: a request that
// changes an option's state is answered once, a confirmation of the state
// the option is in (or was asked to go to) is not, so two sides never loop
// and nothing is asked again that nobody asked about.
void answer_option(ConnectionInput& in, std::string& replies, unsigned char command,
                   unsigned char option) {
  const bool for_us = command == kDo || command == kDont;
  const bool enable = command == kWill || command == kDo;
  OptionState& state = for_us ? in.us[option] : in.him[option];
  const unsigned char yes = for_us ? kWill : kDo, no = for_us ? kWont : kDont;
  if (enable) {
    if (state == OptionState::kNo) {
      if (for_us ? we_agree_to_do(option) : we_agree_client_does(option)) {
        state = OptionState::kYes;
        reply_option(replies, yes, option);
      } else {
        reply_option(replies, no, option);
      }
    } else {
      state = OptionState::kYes;  // kYes: a confirmation; kWantYes: our offer accepted
    }
  } else {
    // kWantYes: the offer refused, which strictly needs no answer. It gets
    // one all the same: a client that a front end had already told WILL
    // ECHO ignored the offer, and now waits for WONT; a client for whom the
    // option is off ignores the WONT.
    if (state != OptionState::kNo) reply_option(replies, no, option);
    state = OptionState::kNo;
  }
}

}  // namespace

void receive_connection_byte(ConnectionInput& in, unsigned char b,
                             std::deque<unsigned char>& received) {
  if (in.after_cr && (b == '\n' || b == '\0')) {
    in.after_cr = false;
    return;
  }
  in.after_cr = b == '\r';
  received.push_back(b == '\n' ? '\r' : b);
}

void decode_telnet(ConnectionInput& in, const unsigned char* bytes, std::size_t n,
                   std::deque<unsigned char>& received, std::string& replies) {
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = bytes[i];
    switch (in.telnet_state) {
      case TelnetState::kData:
        if (b == kIac) {
          in.telnet_state = TelnetState::kCommand;
        } else {
          receive_connection_byte(in, b, received);
        }
        break;
      case TelnetState::kCommand:
        if (b == kIac) {
          received.push_back(kIac);  // IAC IAC: a data byte 255
          in.after_cr = false;
          in.telnet_state = TelnetState::kData;
        } else if (b == kSb) {
          in.telnet_state = TelnetState::kSubnegotiation;
        } else if (b >= kWill) {
          in.telnet_command = b;
          in.telnet_state = TelnetState::kOption;
        } else {
          // A two-byte command: NOP, the data mark of a Synch (its urgent
          // byte arrives inline), AYT, GA ...
          in.telnet_state = TelnetState::kData;
        }
        break;
      case TelnetState::kOption:
        answer_option(in, replies, in.telnet_command, b);
        in.telnet_state = TelnetState::kData;
        break;
      case TelnetState::kSubnegotiation:
        if (b == kIac) in.telnet_state = TelnetState::kSubnegotiationCommand;
        break;
      case TelnetState::kSubnegotiationCommand:
        in.telnet_state = b == kSe ? TelnetState::kData : TelnetState::kSubnegotiation;
        break;
    }
  }
}

std::string telnet_offers(ConnectionInput& in) {
  std::string offers;
  for (const unsigned char option : {kOptionEcho, kOptionSuppressGoAhead}) {
    in.us[option] = OptionState::kWantYes;
    reply_option(offers, kWill, option);
  }
  return offers;
}

bool telnet_program_echoes(const ConnectionInput& in) {
  return in.us[kOptionEcho] != OptionState::kNo;
}

std::string telnet_framed(std::string_view text) {
  std::string framed;
  framed.reserve(text.size() + 8);
  for (const char ch : text) {
    framed.push_back(ch);
    if (static_cast<unsigned char>(ch) == kIac) framed.push_back(ch);
  }
  return framed;
}

}  // namespace mira
