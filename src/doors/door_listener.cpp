// One-time listener for a DOS door's line, with the peer check.
#include "doors/door_listener.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

// Opens a loopback TCP socket, tells its port, and hands over the one connection whose other end
// is held by the given process. Open comes first; TryAccept never blocks, so it can be called
// again until it returns a descriptor, which the caller then owns. An fd_ of -1 marks the closed
// state that all methods share.
DoorListener::~DoorListener() { Close(); }

void DoorListener::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool DoorListener::Open(std::string& error) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads the choice back into a.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 1) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    // The text is taken before Close, because close() may change errno.
    error = std::strerror(errno);
    Close();
    return false;
  }
  port_ = ntohs(a.sin_port);
  return true;
}

int DoorListener::TryAccept(pid_t pid) {
  // A refused connection is closed and the next waiting one tried, so a stranger in the queue does
  // not hold up the door.
  while (fd_ >= 0) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int c = accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0) return -1;
    if (peer.sin_family == AF_INET && peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK) &&
        ConnectionIsFromProcess(ntohs(peer.sin_port), port_, pid)) {
      Close();
      return c;
    }
    close(c);
  }
  return -1;
}

namespace {

// The inode of the socket 127.0.0.1:from -> 127.0.0.1:to in /proc/net/tcp;
// 0 when not found, -1 when the table cannot be read.
long SocketInode(int from, int to) {
  std::ifstream in("/proc/net/tcp");
  if (!in) return -1;
  char want[64];
  // The table prints addresses as hexadecimal words, here in little-endian order, and ports as
  // plain hexadecimal: port 5000 appears as 1388. Both ends of a loopback connection have a row;
  // putting the peer's port first picks the peer's.
  std::snprintf(want, sizeof want, "0100007F:%04X 0100007F:%04X", from, to);
  std::string line;
  std::getline(in, line);  // heading
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, st, queues, timer, retr, uid, timeout, inode;
    f >> slot >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode;
    if (local + " " + remote == want) return std::atol(inode.c_str());
  }
  return 0;
}

}  // namespace

bool ConnectionIsFromProcess(int peerPort, int localPort, pid_t pid) {
  long inode = SocketInode(peerPort, localPort);
  if (inode < 0) return true;
  if (inode == 0) return false;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (!d) return true;
  const std::string want = "socket:[" + std::to_string(inode) + "]";
  bool found = false;
  while (dirent* e = readdir(d)) {
    char target[64];
    // readlink adds no terminating zero, so n bounds the comparison. Entries that are no links,
    // such as "." and "..", give -1 and are passed over.
    ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n > 0 && std::string_view(target, size_t(n)) == want) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}
