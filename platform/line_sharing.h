// line_sharing.h: the host pieces the line helper shares a caller's line
// with: the emulator's pseudo-terminal, the Unix socket a claimant connects
// to (and the descriptor handed over on it), the paths the helper leaves
// behind, and reads and writes that take what a descriptor has now.
#pragma once

#include <cstddef>
#include <string>

namespace mira {

// A pseudo-terminal pair: the master is this process's end; the slave is
// held open too, in raw mode, so that its input queue can be measured and
// bytes written before another program opens it are neither echoed nor
// lost. Both are non-blocking and close-on-exec.
struct PtyPair {
  int master = -1;
  int slave = -1;
  std::string slave_path;
};
// A failure is a RunError for a device.
PtyPair open_raw_pty_pair();
// The bytes waiting in fd's input queue; -1 when that cannot be told.
int bytes_queued(int fd);

// What the helper leaves at a path of its own.
enum class OwnPath { kSymlink, kSocket };
// Removes what stands at `path` if it is of that kind (what the helper
// itself leaves there); nothing there is fine, anything else is not the
// helper's to remove (RunError 58).
void clear_own_path(const std::string& path, OwnPath kind);
// Makes `path` a symbolic link to `target`; a failure is a RunError.
void make_symlink(const std::string& target, const std::string& path);
// Removes the name `path`, whatever the outcome.
void remove_path(const std::string& path);

// A listening Unix stream socket at `path` (cleared first as a socket the
// helper left), non-blocking, with no access for other users. A failure is
// a RunError (64 for a path that cannot name a socket).
int listen_on_local_socket(const std::string& path);
// The next waiting connection (close-on-exec), -1 when none waits.
int accept_connection(int listener);
// True when the peer of a Unix socket is this process's user or root.
bool peer_is_own_user(int fd);
// A connected pair of Unix stream sockets (close-on-exec); false when none
// could be made.
bool make_socket_pair(int pair[2]);
// A Unix stream socket connected to `path` (close-on-exec), -1 with errno
// when the connection failed. A socket that cannot be made is a RunError.
int connect_local_socket(const std::string& path);

// Sends one byte, with `fd` attached when it is not -1; true when it went.
bool send_byte_with_descriptor(int sock, char byte, int fd);
// Receives one byte, 0 when none came; the descriptor it carried in `fd`
// (close-on-exec), else -1.
char receive_byte_with_descriptor(int sock, int& fd);

// Reads what fd has now, up to `limit` bytes, into `out`. Returns false at
// the end of the stream or when the other end is gone.
bool read_some(int fd, std::string& out, std::size_t limit);
// Writes as much of `bytes` (up to `limit`) as fd takes now and drops it
// from `bytes`. Returns false when the other end is gone. A socket is sent
// to without waiting and without SIGPIPE; anything else (the emulator's
// pseudo-terminal, non-blocking) is written.
enum class Peer { kSocket, kOther };
bool write_some(int fd, Peer peer, std::string& bytes, std::size_t limit);
// What a socket holds now, read without waiting.
std::string take_waiting_bytes(int sock);
// Sends all of `bytes`, unless the socket fails first.
void send_whole(int sock, std::string bytes);
// Shuts the socket down both ways (kBoth) or for sending (kSending).
enum class Shutdown { kBoth, kSending };
void shut_down(int sock, Shutdown how);
// Waits, up to timeout_ms at each read, for the other end to close the
// socket, reading and dropping what it sends meanwhile.
void wait_for_close(int sock, int timeout_ms);

}  // namespace mira
