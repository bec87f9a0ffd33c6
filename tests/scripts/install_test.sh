#!/usr/bin/env bash
# make install's files land where the systemd unit and the board-directory
# script look for them: install into a DESTDIR, read the unit, and prepare a
# board directory with the installed script.
set -uo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

prefix=/opt/qfbbs-test  # not the configured one: the unit follows the prefix installed to
DESTDIR="$tmp/root" cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }
root="$tmp/root"
unit="$root$prefix/lib/systemd/system/qfbbs.service"
[ -f "$unit" ] || { echo "FAIL: no unit at $unit"; exit 1; }

setting() { sed -n "s/^$1=//p" "$unit"; }
[ "$(setting User)" = qfbbs ] || bad "User is '$(setting User)'"
[ "$(setting SuccessExitStatus)" = 2 ] || bad "SuccessExitStatus is '$(setting SuccessExitStatus)'"
[ "$(setting StateDirectory)" = qfbbs ] || bad "StateDirectory is '$(setting StateDirectory)'"
[ "$(setting WorkingDirectory)" = /var/lib/qfbbs ] || bad "WorkingDirectory is '$(setting WorkingDirectory)'"
for key in ExecStart ExecStartPre; do
  program=$(setting $key | cut -d' ' -f1)
  [ -x "$root$program" ] || bad "$key program $program is not installed"
done
[ "$(setting ExecStart | cut -d' ' -f1)" = "$prefix/bin/qfbbs" ] || bad "ExecStart is '$(setting ExecStart)'"

# The unit passes systemd's own check, against the machine's units (the
# board's programs as installed under the DESTDIR).
if command -v systemd-analyze >/dev/null; then
  mkdir -p "$root/usr/lib/systemd"
  cp -a /usr/lib/systemd/system "$root/usr/lib/systemd/"
  # systemd reads units under /etc; this prefix's own folder is not one it searches.
  mkdir -p "$root/etc/systemd/system"
  cp "$unit" "$root/etc/systemd/system/qfbbs.service"
  out=$(systemd-analyze verify --root="$root" /etc/systemd/system/qfbbs.service 2>&1) ||
    bad "systemd-analyze verify: $out"
  [ -z "$out" ] || bad "systemd-analyze verify says: $out"
else
  echo "note: no systemd-analyze here; the unit's own check is skipped"
fi
for key in NoNewPrivileges PrivateTmp ProtectHome; do
  [ "$(setting $key)" = yes ] || bad "$key is '$(setting $key)'"
done
[ "$(setting ProtectSystem)" = strict ] || bad "ProtectSystem is '$(setting ProtectSystem)'"

# Rotation and the ban list where logrotate and fail2ban read them (a
# prefix of its own: under it).
etc="$root$prefix/etc"
rot="$etc/logrotate.d/qfbbs"
[ -f "$rot" ] || bad "no logrotate snippet at $rot"
grep -q -- "--signal=USR1" "$rot" || bad "the logrotate snippet does not ask the board to reopen its log"
if command -v logrotate >/dev/null && [ -f "$rot" ]; then
  sed "s/ qfbbs qfbbs/ root root/g" "$rot" >"$tmp/rot"
  out=$(logrotate -d -s "$tmp/state" "$tmp/rot" 2>&1 | grep -i "error") && bad "logrotate: $out"
fi
for f in filter.d/qfbbs.conf jail.d/qfbbs.conf; do
  [ -f "$etc/fail2ban/$f" ] || bad "no fail2ban $f"
done

# The installed script fills a board directory from the installed doors and samples.
"$root$prefix/bin/qfbbs-prepare-board" "$tmp/board" || bad "qfbbs-prepare-board failed"
for f in QF2.EXE QFEDIT.EXE VREX_PGM.EXE QFMAINT.EXE; do
  [ -x "$tmp/board/$f" ] || bad "door $f not in the board directory"
done
for f in PREFILE.QFD WELCOME.QFD BULLETIN.QFD GOODBYE.QFD EMERGNCY.QFD; do
  [ -f "$tmp/board/$f" ] || bad "screen $f not in the board directory"
done
exit $fail
