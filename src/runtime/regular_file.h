// Opening a file that has to be a plain file: never a FIFO, device or socket
// (an open or read of one could wait for ever), never a directory, and for
// the files the board makes for itself in its directory (the lock, the door
// file, the side file of torn records, the caller log, a key) never through a
// symbolic link: whoever can put a link there would otherwise have the board
// write wherever the link points.
#pragma once

#include <sys/types.h>

#include <string>

enum class LinkRule {
  Follow,  // a link to a regular file is that file (the data files, a path the SysOp names)
  Refuse,  // a link under the name is refused with ELOOP, whatever it points to
};

// Opens path (O_CLOEXEC added; the open itself never waits, the descriptor
// is blocking afterwards) and keeps it only when it is a regular file.
// Returns 0 with fd set, or the errno: EISDIR for a directory, ENXIO for any
// other file that is not a regular one, ELOOP for a link under
// LinkRule::Refuse; fd is then -1.
int OpenRegularFile(const std::string& path, int flags, mode_t mode, LinkRule links, int& fd);

// An open's failure in words, for a message: "it is a symbolic link, which
// the board does not follow" for ELOOP, else the system's text.
std::string OpenFailureText(int err);
