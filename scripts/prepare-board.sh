#!/usr/bin/env bash
# prepare-board.sh BUILD_DIR BOARD_DIR
#
# Makes BOARD_DIR ready for the board to run in: creates it if needed, puts
# the built stand-in door programs there (refreshed when the build is newer)
# and adds the sample display files that are missing. A door that is not one
# of the stand-ins (they carry a mark) and a display file already there are
# the SysOp's own and are never replaced; data files are never touched.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR BOARD_DIR" >&2
  exit 2
fi
build=$1
board=$2
samples="$(cd "$(dirname "$0")/.." && pwd)/samples"
stand_in_mark=QFBBS-STAND-IN-DOOR

mkdir -p -- "$board"

for program in QF2.EXE QFEDIT.EXE VREX_PGM.EXE QFMAINT.EXE; do
  built="$build/doors/$program"
  if [ ! -x "$built" ]; then
    echo "$0: $built is not built" >&2
    exit 1
  fi
  target="$board/$program"
  if [ -e "$target" ] && ! LC_ALL=C grep -qF "$stand_in_mark" -- "$target"; then
    continue
  fi
  cp -u -- "$built" "$target"
done

for screen in PREFILE.QFD WELCOME.QFD BULLETIN.QFD GOODBYE.QFD EMERGNCY.QFD; do
  if [ ! -e "$board/$screen" ] && [ -f "$samples/$screen" ]; then
    cp -- "$samples/$screen" "$board/$screen"
  fi
done
