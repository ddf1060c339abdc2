// serial_fake.h: control of the scripted line that serial_fake.cc puts behind
// serial.h, for unit tests of the caller dialogue. Link mira_serial_fake in
// place of mira_serial.
//
// The caller's side is a queue of cues, taken in order. Each cue either makes
// bytes arrive on the line or drops the carrier, and fires at once or once
// the program has sent a given text (counted from where the previous cue
// fired), so a script reads like the call:
//   serial_fake_script("x");                          // typed ahead: a flush drops it
//   serial_fake_script_after("Graphics? (", "Y\r");   // the answer to the prompt
//   serial_fake_drop_carrier_after("please wait...");
// Bytes that arrived stay until read or flushed. The fake behaves as the
// real line does otherwise: the carrier test and the carrier-loss report
// follow the same rules, sending stops at a dropped carrier, and the poll
// descriptor is readable while bytes wait or the carrier is gone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mira {

// Forgets everything: closed line, empty script, carrier up, switches off.
void serial_fake_reset();
// The next serial_open fails with this error number (0: opens).
void serial_fake_fail_open(int number);
void serial_fake_script(std::string_view bytes);
void serial_fake_script_after(std::string_view sent, std::string_view bytes);
void serial_fake_drop_carrier();
void serial_fake_drop_carrier_after(std::string_view sent);
// What serial_remote_echo answers (true after a reset).
void serial_fake_remote_echo(bool on);
// Every byte the program sent while the line was open, as sent.
std::string serial_fake_sent();
// The line's control events in order: "open P D Y S F" (port, data bits,
// parity, speed, flow control), "close", "flush", "dtr high", "dtr low",
// "watch on", "watch off", "report on", "report off".
std::vector<std::string> serial_fake_events();
bool serial_fake_dtr();
// Cues not yet fired (a test can check that its script was played out).
int serial_fake_pending_cues();

}  // namespace mira
