#include "bridge/status_display.h"

#include <string>

#include "bridge/caller_io.h"
#include "common/text.h"
#include "platform/console.h"

namespace mira {
namespace {

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// On a terminal the bar stands on its own rows; in plain output it gets a
// line end of its own so that the dialogue starts on a fresh line.
void end_bar_line() {
  if (!console_is_terminal()) con_newline();
}

}  // namespace

// Drawing the bar leaves the dialogue's cursor where it was: the lines
// shown before (a first run's "not found" lines) are not written over.
void draw_status_bar(const BridgeRun& run, int width) {
  const ConsolePos noted = con_position();
  con_window(24, 25);
  con_color(0, 15);
  con_locate(24, 1);
  con_line(padded("        F1 = Terminate Call", static_cast<std::size_t>(width)));
  con_locate(25, 1);
  con_write(std::string(79, ' '));
  con_color(15, 0);
  con_locate(25, 1);
  con_write(run.node_number + " ");
  con_color(0, 7);
  con_write(std::string(27, ' ') + "Last in door: " + padded(run.last_caller, 27));
  con_color(15, 0);
  con_write("*Mirabend");
  end_bar_line();
  con_window(1, 23);
  con_color(7, 0);
  con_set_position(noted);
}

void write_connection_entry(const BridgeRun& run) {
  const ConsolePos noted = con_position();
  con_window(24, 25);
  con_locate(25, 1);
  con_color(15, 0);
  con_write(run.node_number + " ");
  con_color(0, 15);
  con_write("Caller at " + trim_blanks(run.connection) + run.marker);
  end_bar_line();
  con_window(1, 23);
  con_color(7, 0);
  con_set_position(noted);
}

void write_caller_entry(const BridgeRun& run) {
  const ConsolePos noted = con_position();
  con_window(1, 25);
  con_locate(25, 25);
  con_color(0, 15);
  con_write(std::string(45, ' '));
  con_locate(25, 25);
  con_write(upper_ascii(run.caller_name) + " (" +
            trim_right_blanks(get_text(run.caller.bytes.data(), kUserCity)) + ")");
  end_bar_line();
  con_window(1, 23);
  con_color(7, 0);
  con_set_position(noted);
}

void show_user_block(const BridgeRun& run) {
  const std::uint8_t* rec = run.caller.bytes.data();
  const std::string lines[] = {
      "User Name : " + get_text(rec, kUserName),
      "City & Province : " + get_text(rec, kUserCity),
      "Last On : " + get_text(rec, kUserLastCallDate),
      "No. Times On System : " + decimal_text(get_i16(rec, kUserCalls)),
  };
  for (const std::string& line : lines) {
    show_line(line);
    send_text(run, line + std::string(kCrLf));
  }
}

}  // namespace mira
