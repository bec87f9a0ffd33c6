#!/usr/bin/env bash
# install-deps.sh [run|test] [--dry-run] [--missing="PKG ..."]
#
# Installs the Debian packages the project needs that are not installed yet:
#   run   what building and running the board takes (make run)
#   test  that and what the tests and benchmarks take (make test, .ci/run; the default)
# Installed packages are found with dpkg (a package another one provides, as
# nodejs provides npm in some builds, counts as installed). The missing ones are
# installed with apt-get after an apt-get update, as root or through sudo; where
# neither is possible the script prints the exact command and stops with exit 1.
#
# --dry-run       print what would be installed and how; install nothing
# --missing="..." take these packages as the missing ones instead of asking dpkg
#
# Set QF_SKIP_DEPS=1 to skip the whole test (a machine without dpkg is skipped
# with a note).
#
# Helpers that need a new Debian package add it to one of the two lists below.
set -euo pipefail

run_packages=(
  make cmake ninja-build g++ pkg-config
  libncurses-dev libtelnet-dev libvterm-dev nettle-dev libssh-dev
  nasm dosbox
  nodejs npm
)
test_packages=(
  libgtest-dev googletest
  expect telnet tmux putty-tools chromium openssh-client python3-paramiko socat minicom
  valgrind strace
  fail2ban logrotate systemd
)

me=install-deps
set_name=test
dry_run=0
given_missing=
have_given_missing=0
for arg in "$@"; do
  case $arg in
    run|test) set_name=$arg ;;
    --dry-run) dry_run=1 ;;
    --missing=*) given_missing=${arg#--missing=}; have_given_missing=1 ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "$me: unknown argument: $arg (try --help)" >&2; exit 2 ;;
  esac
done

wanted=("${run_packages[@]}")
[ "$set_name" = test ] && wanted+=("${test_packages[@]}")

if [ "${QF_SKIP_DEPS:-0}" = 1 ] && [ $have_given_missing -eq 0 ]; then
  exit 0
fi

# The wanted packages that dpkg does not know as installed, directly or as a
# name another installed package provides.
find_missing() {
  local installed
  installed=$(dpkg-query -W -f='${db:Status-Abbrev}|${Package}|${Provides}\n' 2>/dev/null |
    awk -F'|' '$1 ~ /^ii/ { print $2; n = split($3, p, ","); for (i = 1; i <= n; i++) { sub(/^ +/, "", p[i]); sub(/[ (].*/, "", p[i]); if (p[i] != "") print p[i] } }')
  local p
  for p in "${wanted[@]}"; do
    grep -qxF -- "$p" <<<"$installed" || printf '%s\n' "$p"
  done
}

missing=()
if [ $have_given_missing -eq 1 ]; then
  read -r -a missing <<<"$given_missing"
elif ! command -v dpkg-query >/dev/null 2>&1; then
  echo "$me: no dpkg here (not Debian?): make sure these are installed: ${wanted[*]}" >&2
  exit 0
else
  mapfile -t missing < <(find_missing)
fi

[ ${#missing[@]} -eq 0 ] && exit 0

apt_opts="-y -o DPkg::Lock::Timeout=600"
command_text="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install $apt_opts ${missing[*]}"

# How the install can run: directly as root, through sudo when it can ask for
# (or needs no) password, or not at all.
how=
if [ "$(id -u)" -eq 0 ]; then
  how=root
elif command -v "${QF_SUDO:-sudo}" >/dev/null 2>&1 &&
     { [ -t 0 ] || "${QF_SUDO:-sudo}" -n true 2>/dev/null; }; then
  how=sudo
fi

echo "$me: missing Debian packages: ${missing[*]}"
if [ -z "$how" ]; then
  {
    echo "$me: cannot install them: this is not root and sudo is not available."
    echo "$me: run this as root, then run make again:"
    echo "  $command_text"
  } >&2
  exit 1
fi

if [ "$how" = sudo ]; then
  echo "$me: installing through sudo: sudo sh -c '$command_text'"
else
  echo "$me: installing: $command_text"
fi
[ $dry_run -eq 1 ] && exit 0

if [ "$how" = sudo ]; then
  "${QF_SUDO:-sudo}" sh -c "$command_text"
else
  sh -c "$command_text"
fi
