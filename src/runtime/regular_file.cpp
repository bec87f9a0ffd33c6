// Regular files only, and links followed only where the caller allows.
#include "runtime/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int OpenRegularFile(const std::string& path, int flags, mode_t mode, LinkRule links, int& fd) {
  // O_NOFOLLOW is decided by the kernel on the name itself, so a link
  // swapped in between a look and the open cannot slip through.
  const int extra = O_CLOEXEC | O_NONBLOCK | (links == LinkRule::Refuse ? O_NOFOLLOW : 0);
  do {
    fd = ::open(path.c_str(), flags | extra, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat st {};
  int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? ENXIO : 0;
  // A regular file: back to ordinary (blocking) reads and writes.
  if (err == 0 && ::fcntl(fd, F_SETFL, flags & O_APPEND) != 0) err = errno;
  if (err != 0) {
    ::close(fd);
    fd = -1;
  }
  return err;
}

std::string OpenFailureText(int err) {
  if (err == ELOOP) return "it is a symbolic link, which the board does not follow";
  return std::strerror(err);
}
