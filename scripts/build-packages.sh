#!/usr/bin/env bash
# Builds the Debian packages (quorvex, quorvex-batch, quorvex-data) of the checkout's
# committed HEAD: in a fresh clone in a temporary folder, so that nothing uncommitted or
# built in the checkout gets in, with dpkg-buildpackage (the tests run during the build),
# then holds them to lintian: any error or warning fails the script.
#
#   scripts/build-packages.sh [--out DIR] [--jobs N] [--keep]
#
# --out DIR   where the .deb, .buildinfo and .changes files go (default: build-packages/)
# --jobs N    parallel compile and test jobs (default: the number of cores)
# --keep      keep the temporary clone and its build tree, and say where it is
#
# DEB_QUORVEX_TESTDATA=/path/to/testdata in the environment lets the tests that read the
# shared test files find them; without it they skip, saying so.
set -euo pipefail
checkout="$(cd "$(dirname "$0")/.." && pwd)"
out="$checkout/build-packages"
jobs=$(nproc)
keep=no
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out="$(mkdir -p "$2" && cd "$2" && pwd)"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --keep) keep=yes; shift ;;
    *) echo "usage: $0 [--out DIR] [--jobs N] [--keep]" >&2; exit 2 ;;
  esac
done

bash "$checkout/scripts/install-deps.sh" --packaging

commit="$(git -C "$checkout" rev-parse HEAD)"
if [ -n "$(git -C "$checkout" status --porcelain --untracked-files=no)" ]; then
  echo "Note: uncommitted changes are not in the packages; building commit $commit." >&2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/quorvex-packages.XXXXXX")"
if [ "$keep" = no ]; then
  trap 'rm -rf "$work"' EXIT
fi
git clone --quiet --no-checkout "$checkout" "$work/quorvex"
git -C "$work/quorvex" checkout --quiet --detach "$commit"

(cd "$work/quorvex" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc -b)

changes=("$work"/quorvex_*.changes)
# Errors and warnings fail the check; informational tags and overrides are shown.
lintian --fail-on error,warning --info --display-info --show-overrides "${changes[@]}"

mkdir -p "$out"
rm -f "$out"/quorvex*_*.deb "$out"/quorvex*_*.ddeb "$out"/quorvex_*.buildinfo "$out"/quorvex_*.changes
cp "$work"/*.deb "$work"/*.buildinfo "$work"/*.changes "$out"/
# Debug symbols come as .ddeb files beside the packages.
cp "$work"/*.ddeb "$out"/ 2>/dev/null || true
echo "Packages of $commit in $out:"
(cd "$out" && ls -1 ./*.deb)
[ "$keep" = yes ] && echo "Build tree kept in $work"
exit 0
