// The SSH host key file: made once with owner-only permissions and the
// fingerprint OpenSSH shows for it, read back the same on later starts,
// and refused (never replaced, never written through) when it is unsafe.
#include "host/ssh_host_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

namespace {

// A fresh directory for one test, removed with all it holds when the object goes out of scope, so
// each test starts with no key file.
struct TempDir {
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/qf-sshkey-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string File(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// A file that cannot be opened reads as "", so a dangling link compares equal before and after as
// long as nothing is created behind it.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fingerprint ssh-keygen prints for the key file ("" without it).
std::string KeygenFingerprint(const std::string& path) {
  // Errors are discarded: when the command prints nothing, fgets returns null and the result is
  // "".
  FILE* p = popen(("ssh-keygen -l -E sha256 -f '" + path + "' 2>/dev/null").c_str(), "r");
  if (!p) return "";
  char line[512] = {};
  std::string out = std::fgets(line, sizeof line, p) ? line : "";
  pclose(p);
  // "256 SHA256:... comment (ED25519)"
  size_t at = out.find("SHA256:");
  // In "256 SHA256:abc comment (ED25519)" the match is at 4 and the next space at 14, so 10
  // characters are cut out: "SHA256:abc".
  return at == std::string::npos ? "" : out.substr(at, out.find(' ', at) - at);
}

TEST(SshHostKey, IsMadeOnceOwnerOnlyAndReadBackWithOpenSshsFingerprint) {
  TempDir dir;
  const std::string path = dir.File(kSshHostKeyFile);
  SshHostKey::Problem error;
  SshHostKey made;
  ASSERT_EQ(made.Open(path, true, error), SshHostKey::Result::Made) << error.Text();
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(made.Fingerprint().rfind("SHA256:", 0), 0u);
  // Ten groups of 3 bytes give 40 characters and the 2 bytes left over give 3 more, hence 43 after
  // the 7 of "SHA256:".
  EXPECT_EQ(made.Fingerprint().size(), 7u + 43u);  // 32 bytes in unpadded base64
  if (access("/usr/bin/ssh-keygen", X_OK) == 0) {
    EXPECT_EQ(made.Fingerprint(), KeygenFingerprint(path));
  }

  const std::string bytes = ReadAll(path);
  SshHostKey again;
  ASSERT_EQ(again.Open(path, true, error), SshHostKey::Result::Loaded) << error.Text();
  EXPECT_EQ(again.Fingerprint(), made.Fingerprint());
  EXPECT_EQ(ReadAll(path), bytes);

  SshHostKey none;
  // With false as the second argument a missing file is only reported; the same call with true
  // made the key above.
  EXPECT_EQ(none.Open(dir.File("other.key"), false, error), SshHostKey::Result::Missing);
  EXPECT_NE(access(dir.File("other.key").c_str(), F_OK), 0) << "looking made a key";
}

// prepare turns a good key file into the bad state. says need only be a part of the refusal's
// text. name also becomes the test's name, so it may hold only letters, digits and underscores.
struct Unsafe {
  const char* name;
  std::function<void(const TempDir&, const std::string& path)> prepare;
  const char* says;
};

// The case by its name in test listings, not as its bytes.
void PrintTo(const Unsafe& c, std::ostream* os) { *os << c.name; }

const Unsafe kUnsafe[] = {
    {"readable_by_others", [](const TempDir&, const std::string& p) { chmod(p.c_str(), 0644); },
     "can be read by others (mode 0644): chmod 600"},
    {"group_readable", [](const TempDir&, const std::string& p) { chmod(p.c_str(), 0640); },
     "can be read by others (mode 0640)"},
    {"owned_by_another_user",
     [](const TempDir&, const std::string& p) {
       // The chown is tried only as root. GTEST_SKIP returns from this lambda alone, so the test
       // body has to check for the skip itself.
       if (geteuid() != 0 || chown(p.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root to chown";
     },
     "belongs to another user"},
    {"not_a_key",
     [](const TempDir&, const std::string& p) {
       // Truncating keeps the file's 0600 mode, so the content is the only thing wrong with it.
       std::ofstream(p, std::ios::trunc) << "not a key\n";
     },
     "is not an Ed25519 private key"},
    {"symbolic_link",
     [](const TempDir& d, const std::string& p) {
       // The link leads to a good key, so the refusal must come from the link itself.
       rename(p.c_str(), d.File("elsewhere").c_str());
       symlink(d.File("elsewhere").c_str(), p.c_str());
     },
     "it is a symbolic link, which the board does not follow"},
    {"dangling_symbolic_link",
     [](const TempDir& d, const std::string& p) {
       unlink(p.c_str());
       symlink(d.File("victim").c_str(), p.c_str());
     },
     "it is a symbolic link, which the board does not follow"},
    {"directory",
     [](const TempDir&, const std::string& p) {
       unlink(p.c_str());
       mkdir(p.c_str(), 0700);
     },
     "cannot read the SSH host key"},
};

class UnsafeHostKey : public ::testing::TestWithParam<Unsafe> {};

TEST_P(UnsafeHostKey, IsRefusedAndLeftAsItWas) {
  TempDir dir;
  const std::string path = dir.File(kSshHostKeyFile);
  SshHostKey::Problem error;
  {
    SshHostKey first;
    ASSERT_EQ(first.Open(path, true, error), SshHostKey::Result::Made) << error.Text();
  }
  GetParam().prepare(dir, path);
  // Without this return a skipped case would go on with an unaltered key, which is not refused.
  if (::testing::Test::IsSkipped()) return;
  const std::string before = ReadAll(path);
  SshHostKey key;
  // Opened with leave to make a key, since that is when a bad file could be replaced.
  EXPECT_EQ(key.Open(path, true, error), SshHostKey::Result::Refused);
  EXPECT_NE(error.Text().find(GetParam().says), std::string::npos) << error.Text();
  EXPECT_NE(error.what.find(path), std::string::npos) << error.Text();
  EXPECT_EQ(ReadAll(path), before);
  // Only the dangling link points at this name; a key made by following it would appear here.
  EXPECT_NE(access(dir.File("victim").c_str(), F_OK), 0) << "a key was written through the link";
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsafeHostKey, ::testing::ValuesIn(kUnsafe),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
