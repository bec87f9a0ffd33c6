#!/usr/bin/env bash
# install-deps.sh: what a dry run says it would install for given missing
# packages, that nothing missing means nothing to do, and the clear stop with
# the exact command where neither root nor sudo can install.
set -uo pipefail
script="$1/scripts/install-deps.sh"
fail=0
check() {  # name, expected exit code, actual code, output, expected text...
  local name=$1 want=$2 got=$3 out=$4
  shift 4
  if [ "$got" != "$want" ]; then echo "FAIL $name: exit $got, expected $want"; echo "$out"; fail=1; fi
  local t
  for t in "$@"; do
    if ! grep -qF -- "$t" <<<"$out"; then echo "FAIL $name: no '$t' in:"; echo "$out"; fail=1; fi
  done
}

out=$("$script" run --dry-run --missing="libtelnet-dev telnet" 2>&1); rc=$?
check "dry run" 0 $rc "$out" "missing Debian packages: libtelnet-dev telnet" \
  "apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=600 libtelnet-dev telnet"

out=$("$script" test --dry-run --missing="" 2>&1); rc=$?
check "nothing missing" 0 $rc "$out"
[ -z "$out" ] || { echo "FAIL nothing missing: said: $out"; fail=1; }

out=$("$script" --bogus 2>&1); rc=$?
check "bad argument" 2 $rc "$out" "unknown argument: --bogus"

# Neither root nor sudo: as an unprivileged user, with sudo not to be found
# (a copy of the script he can reach wherever the sources lie).
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  copy=$(mktemp -d)
  trap 'rm -rf "$copy"' EXIT
  cp "$script" "$copy/install-deps.sh"
  chmod 755 "$copy" "$copy/install-deps.sh"
  script="$copy/install-deps.sh"
else
  as_user=()
fi
out=$("${as_user[@]}" env QF_SUDO=/nonexistent/sudo "$script" --missing="telnet" </dev/null 2>&1); rc=$?
check "no way to install" 1 $rc "$out" "cannot install them" \
  "apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=600 telnet"

exit $fail
