#!/usr/bin/env bash
# Lists every #include "room/..." that runs against the rooms' order and
# fails if there is one. A room may include itself and the rooms below it.
# Order, lowest first; the board's six folders are one room, with an order of
# their own (board_rank).
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
  case "$1" in
    runtime) echo 0 ;;
    pc) echo 1 ;;
    modem) echo 2 ;;
    host) echo 3 ;;
    doors) echo 4 ;;
    control|term|serial|services|messages|screen) echo 5 ;;
    platform) echo 6 ;;
    main.cpp) echo 7 ;;
    *) echo "" ;;
  esac
}

# Inside the board, in call order from the caller services down: services
# call the message base, both speak through terminal I/O, which sends through
# the serial driver and draws with the screen utilities. control is left out:
# its records and globals are everyone's, and its call loop calls them all.
board_rank() {
  case "$1" in
    serial|screen) echo 0 ;;
    term) echo 1 ;;
    messages) echo 2 ;;
    services) echo 3 ;;
    *) echo "" ;;
  esac
}

bad=0
while IFS= read -r file; do
  room=${file#src/}
  room=${room%%/*}
  from=$(rank "$room")
  [ -n "$from" ] || continue
  while IFS= read -r line; do
    target=$(sed -E 's/^#include "([a-z_]+)\/.*/\1/' <<<"$line")
    to=$(rank "$target")
    [ -n "$to" ] || continue
    if [ "$to" -gt "$from" ]; then
      echo "$file: $line (${room} may not include ${target})"
      bad=1
    fi
    boardFrom=$(board_rank "$room")
    boardTo=$(board_rank "$target")
    if [ -n "$boardFrom" ] && [ -n "$boardTo" ] && [ "$boardTo" -gt "$boardFrom" ]; then
      echo "$file: $line (${room} may not include ${target})"
      bad=1
    fi
  done < <(grep -E '^#include "[a-z_]+/' "$file" || true)
done < <(find src -name '*.h' -o -name '*.cpp' | sort)

if [ "$bad" -ne 0 ]; then
  echo "include check: an include runs upward (order: runtime < pc < modem < host < doors < board < platform < main.cpp;" \
    "in the board: serial, screen < term < messages < services)" >&2
  exit 1
fi
echo "include check: every include runs downward"
