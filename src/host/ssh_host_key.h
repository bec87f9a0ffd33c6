// The SSH line's host key: one Ed25519 key in the board's directory, made
// the first time the line starts and kept from then on, so callers' clients
// recognise the board on every later call.
//
// The file is made with owner-only permissions, never through a symbolic
// link and never over an existing file. A key file that anyone but its
// owner may read, or that another user owns, is refused: whoever can read
// it can pose as the board.
#pragma once

#include <string>

struct ssh_key_struct;

// The key's file name in the board's directory.
constexpr char kSshHostKeyFile[] = "qfbbs.sshkey";

class SshHostKey {
 public:
  SshHostKey() = default;
  ~SshHostKey();
  SshHostKey(const SshHostKey&) = delete;
  SshHostKey& operator=(const SshHostKey&) = delete;

  enum class Result { Loaded, Made, Missing, Refused };
  // Why a key was refused, and what the SysOp does about it.
  struct Problem {
    std::string what, todo;
    std::string Text() const { return what + ": " + todo; }
  };
  // Reads the key at path; with make, a missing one is made there first.
  Result Open(const std::string& path, bool make, Problem& problem);

  // The key, once opened (owned by this object).
  ssh_key_struct* Key() const { return key_; }
  // Its fingerprint as OpenSSH prints it: "SHA256:" and the unpadded
  // base64 of the public key's SHA-256.
  const std::string& Fingerprint() const { return fingerprint_; }

 private:
  // 0, or the errno of the file's creation (EEXIST: it is there now).
  int Make(const std::string& path, Problem& problem);
  bool Read(const std::string& path, Problem& problem);

  ssh_key_struct* key_ = nullptr;
  std::string fingerprint_;
};
