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

# The installed script fills a board directory from the installed doors and samples.
"$root$prefix/bin/qfbbs-prepare-board" "$tmp/board" || bad "qfbbs-prepare-board failed"
for f in QF2.EXE QFEDIT.EXE VREX_PGM.EXE QFMAINT.EXE; do
  [ -x "$tmp/board/$f" ] || bad "door $f not in the board directory"
done
for f in PREFILE.QFD WELCOME.QFD BULLETIN.QFD GOODBYE.QFD EMERGNCY.QFD; do
  [ -f "$tmp/board/$f" ] || bad "screen $f not in the board directory"
done
exit $fail
