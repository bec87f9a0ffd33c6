#!/usr/bin/env bash
# prepare-board.sh BUILD_DIR BOARD_DIR
#
# Makes BOARD_DIR ready for the board to run in: creates it if needed, puts
# the built door programs there (refreshed when the build is newer) and adds
# the sample display files that are missing. A display file already there is
# the SysOp's own and is never replaced; data files are never touched.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR BOARD_DIR" >&2
  exit 2
fi
build=$1
board=$2
samples="$(cd "$(dirname "$0")/.." && pwd)/samples"

mkdir -p -- "$board"

for program in QF2.EXE QFEDIT.EXE VREX_PGM.EXE QFMAINT.EXE; do
  built="$build/doors/$program"
  if [ ! -x "$built" ]; then
    echo "$0: $built is not built" >&2
    exit 1
  fi
  cp -u -- "$built" "$board/$program"
done

for screen in PREFILE.QFD WELCOME.QFD BULLETIN.QFD GOODBYE.QFD EMERGNCY.QFD; do
  if [ ! -e "$board/$screen" ] && [ -f "$samples/$screen" ]; then
    cp -- "$samples/$screen" "$board/$screen"
  fi
done
