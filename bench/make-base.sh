#!/bin/sh
# Build another commit beside this build for bench/against_base:
#   bench/make-base.sh BUILD [COMMIT]
# checks COMMIT (default: main) out into BUILD/base-src as a detached
# worktree and builds it in BUILD/base-src/build.
set -eu
build=${1:?usage: bench/make-base.sh BUILD [COMMIT]}
commit=${2:-main}
src="$build/base-src"
if [ -e "$src" ]; then
  git -C "$src" checkout --quiet --detach "$commit"
else
  git worktree add --detach "$src" "$commit"
fi
make -C "$src" all BUILD=build JOBS="${JOBS:-8}"
