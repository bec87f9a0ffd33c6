// Making, reading and checking the SSH host key file.
#include "host/ssh_host_key.h"

#include <errno.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/regular_file.h"

namespace {

// An OpenSSH private key file of one Ed25519 key is about 400 bytes.
constexpr size_t kMaxKeyFile = 16 * 1024;

std::string Octal(unsigned mode) {
  char buf[8];
  // 07777 drops the file type bits, so st_mode 0100640 prints as "0640"; at most four digits are
  // left, which fit buf with its terminating zero.
  std::snprintf(buf, sizeof buf, "%04o", mode & 07777);
  return buf;
}

// A write may take only part of the bytes, so p and n move on by what was taken until none is
// left. An interrupted write is tried again; a write of 0 counts as failure, or the loop might
// never end.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

}  // namespace

SshHostKey::~SshHostKey() { ssh_key_free(key_); }

SshHostKey::Result SshHostKey::Open(const std::string& path, bool make, Problem& problem) {
  // A second Open starts from nothing: the earlier key and its fingerprint are let go first.
  ssh_key_free(key_);
  key_ = nullptr;
  fingerprint_.clear();
  struct stat st {};
  bool made = false;
  // lstat sees a link itself, so a dangling one does not count as missing and goes on to Read,
  // which refuses links. Errors other than ENOENT are also left for Read to report.
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
    if (!make) return Result::Missing;
    // Another board may make it at the same moment: whoever loses reads
    // the winner's file.
    const int err = Make(path, problem);
    if (err != 0 && err != EEXIST) return Result::Refused;
    made = err == 0;
  }
  // A key just made is read back too: it passes the same checks as an old one, and key_ is set
  // only there.
  if (!Read(path, problem)) return Result::Refused;
  unsigned char* hash = nullptr;
  size_t hashLen = 0;
  if (ssh_get_publickey_hash(key_, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLen) != 0) {
    problem = {"the SSH host key " + path + " has no public key", "move it away: a new one is made"};
    return Result::Refused;
  }
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLen);
  ssh_clean_pubkey_hash(&hash);
  fingerprint_ = text ? text : "";
  ssh_string_free_char(text);
  return made ? Result::Made : Result::Loaded;
}

int SshHostKey::Make(const std::string& path, Problem& problem) {
  ssh_key key = nullptr;
  char* text = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK ||
      ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text) != SSH_OK) {
    ssh_key_free(key);
    problem = {"could not make an SSH host key", "check that libssh is installed whole"};
    return EINVAL;
  }
  ssh_key_free(key);
  int fd = -1;
  // O_EXCL makes an existing file fail with EEXIST instead of being overwritten, and 0600 holds
  // from creation, so the key is at no time open to others.
  int err = OpenRegularFile(path, O_WRONLY | O_CREAT | O_EXCL, 0600, LinkRule::Refuse, fd);
  if (err == 0 && !(WriteAll(fd, text, std::strlen(text)) && ::fsync(fd) == 0)) {
    err = errno ? errno : EIO;
    // Ours, made just now: a half-written key would be refused on every start.
    ::unlink(path.c_str());
  }
  std::memset(text, 0, std::strlen(text));
  ssh_string_free_char(text);
  if (fd >= 0) ::close(fd);
  // EEXIST leaves problem untouched, since Open then reads the file that is there.
  if (err != 0 && err != EEXIST)
    problem = {"cannot make the SSH host key " + path + ": " + OpenFailureText(err),
               "let the board's user write in its directory, or remove what is in the way"};
  return err;
}

bool SshHostKey::Read(const std::string& path, Problem& problem) {
  int fd = -1;
  if (int err = OpenRegularFile(path, O_RDONLY, 0, LinkRule::Refuse, fd)) {
    problem = {"cannot read the SSH host key " + path + ": " + OpenFailureText(err),
               err == ELOOP ? "put the key file itself there, or remove the link and a new key is made"
                            : "let the board's user read it, or move it away and a new one is made"};
    return false;
  }
  struct stat st {};
  std::string text;
  // Owner, mode and size are taken from the open descriptor, so they belong to the very file that
  // is read, even if the path is replaced meanwhile.
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && st.st_uid != ::geteuid()) {
    problem = {"the SSH host key " + path + " belongs to another user", "chown it to the board's user"};
    ok = false;
  } else if (ok && (st.st_mode & 077) != 0) {
    problem = {"the SSH host key " + path + " can be read by others (mode " + Octal(st.st_mode) + ")",
               "chmod 600 " + path + ", and make a new key if others may have read it"};
    ok = false;
  } else if (ok && size_t(st.st_size) > kMaxKeyFile) {
    ok = false;
  }
  if (ok) {
    text.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < text.size()) {
      ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    text.resize(got);
  }
  ::close(fd);
  // A wrong owner or mode has given its reason already. A failed fstat or an oversized file has
  // none yet and goes on, with rc as SSH_ERROR, to the message below.
  if (!ok && !problem.what.empty()) return false;
  ssh_key key = nullptr;
  const int rc = ok ? ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &key) : SSH_ERROR;
  std::fill(text.begin(), text.end(), '\0');
  if (rc != SSH_OK || ssh_key_type(key) != SSH_KEYTYPE_ED25519) {
    ssh_key_free(key);
    problem = {"the SSH host key " + path + " is not an Ed25519 private key", "move it away: a new one is made"};
    return false;
  }
  key_ = key;
  return true;
}
