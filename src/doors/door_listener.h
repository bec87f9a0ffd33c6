// A one-time listener for a DOS door's line: DOSBox's emulated modem dials
// out to it (DIAL.COM). It listens on 127.0.0.1 on a port of the kernel's
// choice and accepts one connection only: from 127.0.0.1, and, where
// /proc tells, from a socket of the expected DOSBox process. Any other
// connection is closed at once.
#pragma once

#include <sys/types.h>

#include <string>

class DoorListener {
 public:
  DoorListener() = default;
  ~DoorListener();
  DoorListener(const DoorListener&) = delete;
  DoorListener& operator=(const DoorListener&) = delete;

  bool Open(std::string& error);
  int Port() const { return port_; }
  int Fd() const { return fd_; }
  // The connection from process pid, if one is waiting (else -1). The
  // listener closes after it: no second connection is ever taken.
  int TryAccept(pid_t pid);
  void Close();

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Whether the TCP connection from 127.0.0.1:peerPort to 127.0.0.1:localPort
// belongs to process pid: the socket's inode in /proc/net/tcp among the
// process's descriptors. Unknown (no /proc) counts as yes.
bool ConnectionIsFromProcess(int peerPort, int localPort, pid_t pid);
