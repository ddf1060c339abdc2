// telnet.h: what a connection's bytes mean, apart from the descriptors that
// carry them (platform/serial_line.cc): the end of a typed line on any
// connection, and on a telnet connection the commands (RFC 854) and the
// option negotiation (RFC 1143, without the queue: the line never asks to
// turn an option off, so WANTNO never arises). Nothing here touches a
// descriptor; replies to the client are handed back as bytes to send.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace mira {

// Telnet command bytes and the options offered at open.
constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                        kSe = 240;
constexpr unsigned char kOptionEcho = 1, kOptionSuppressGoAhead = 3;

// Where one side of one telnet option stands.
enum class OptionState : unsigned char { kNo, kYes, kWantYes };

// Where the telnet decoder stands between two received bytes.
enum class TelnetState {
  kData,
  kCommand,                // after IAC
  kOption,                 // after IAC WILL/WONT/DO/DONT: the option byte follows
  kSubnegotiation,         // inside IAC SB ... IAC SE
  kSubnegotiationCommand,  // after IAC inside a subnegotiation
};

// What a connection's input carries from one received byte to the next.
struct ConnectionInput {
  bool after_cr = false;  // the last data byte was CR: a LF or NUL now is dropped
  TelnetState telnet_state = TelnetState::kData;
  unsigned char telnet_command = 0;    // WILL, WONT, DO or DONT, before its option byte
  std::array<OptionState, 256> us{};   // options on the program's side
  std::array<OptionState, 256> him{};  // options on the client's side
};

// A data byte of a connection (fd: or telnet:). Its clients end a line
// with CR LF, CR NUL or a bare LF (netcat, socat from a cooked terminal):
// each is one Enter, a CR, as the local keyboard takes them.
void receive_connection_byte(ConnectionInput& in, unsigned char b,
                             std::deque<unsigned char>& received);

// Decodes received telnet bytes: data into `received`, the answers to the
// client's option requests appended to `replies`.
void decode_telnet(ConnectionInput& in, const unsigned char* bytes, std::size_t n,
                   std::deque<unsigned char>& received, std::string& replies);

// The offers made at open: the program echoes and suppresses go-ahead, as
// a BBS does; a client already in that state ignores them.
std::string telnet_offers(ConnectionInput& in);

// False when the client echoes itself: it asked the program not to (DONT
// ECHO) or refused its offer.
bool telnet_program_echoes(const ConnectionInput& in);

// Text as it goes on a telnet connection: a data byte 255 doubled.
std::string telnet_framed(std::string_view text);

}  // namespace mira
