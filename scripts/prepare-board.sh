#!/usr/bin/env bash
# prepare-board.sh BUILD_DIR BOARD_DIR     (in the source tree: make run uses it)
# qfbbs-prepare-board BOARD_DIR            (installed by make install)
#
# Makes BOARD_DIR ready for the board to run in: creates it if needed, puts
# the stand-in door programs there (refreshed when the built ones are newer)
# and adds the sample display files that are missing. A door that is not one
# of the stand-ins (they carry a mark) and a display file already there are
# the SysOp's own and are never replaced; data files are never touched.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
case $# in
  2)
    doors="$1/doors"
    samples="$here/../samples"
    board=$2
    ;;
  1)
    # Installed: bin/ beside libexec/qfbbs/doors and share/qfbbs/samples.
    doors="$here/../libexec/qfbbs/doors"
    samples="$here/../share/qfbbs/samples"
    board=$1
    ;;
  *)
    echo "usage: $0 BUILD_DIR BOARD_DIR  (installed: $0 BOARD_DIR)" >&2
    exit 2
    ;;
esac
stand_in_mark=QFBBS-STAND-IN-DOOR

mkdir -p -- "$board"

for program in QF2.EXE QFEDIT.EXE VREX_PGM.EXE QFMAINT.EXE; do
  built="$doors/$program"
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
