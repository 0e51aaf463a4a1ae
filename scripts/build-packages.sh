#!/usr/bin/env bash
# Builds the Debian packages (quorvex, quorvex-batch, quorvex-data) of the checkout's
# committed HEAD: in a fresh clone in a temporary folder, so that nothing uncommitted or
# built in the checkout gets in, with dpkg-buildpackage (the tests run during the build),
# then holds them to lintian: any error or warning fails the script.
#
#   scripts/build-packages.sh [--out DIR] [--jobs N] [--keep]
#
# --out DIR   where the .deb (debug symbols in the -dbgsym ones), .buildinfo and .changes
#             files go (default: build-packages/)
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

# One version throughout: the package's (debian/changelog) is the program's (CMakeLists.txt);
# the install test holds the AppStream release entry to the latter.
package_version="$(git -C "$checkout" show "$commit:debian/changelog" | sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p')"
program_version="$(git -C "$checkout" show "$commit:CMakeLists.txt" | sed -n 's/^project(quorvex VERSION \([^ )]*\).*/\1/p')"
if [ "$package_version" != "$program_version" ]; then
  echo "debian/changelog says version $package_version, CMakeLists.txt $program_version: add a changelog entry" >&2
  exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/quorvex-packages.XXXXXX")"
if [ "$keep" = no ]; then
  trap 'rm -rf "$work"' EXIT
fi
git clone --quiet --no-checkout "$checkout" "$work/quorvex"
git -C "$work/quorvex" checkout --quiet --detach "$commit"

# The source package is made first, from the clean tree, for lintian's checks of debian/
# (the machine-readable copyright among them); the binary build follows in the same tree.
(cd "$work/quorvex" && dpkg-source --build .)
(cd "$work/quorvex" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc -b)

# Errors and warnings fail the check; informational tags and overrides are shown.
lintian --fail-on error,warning --info --display-info --show-overrides "$work"/quorvex_*.dsc "$work"/quorvex_*.changes

mkdir -p "$out"
rm -f "$out"/quorvex*_*.deb "$out"/quorvex_*.buildinfo "$out"/quorvex_*.changes
cp "$work"/*.deb "$work"/*.buildinfo "$work"/*.changes "$out"/
echo "Packages of $commit in $out:"
(cd "$out" && ls -1 ./*.deb)
[ "$keep" = yes ] && echo "Build tree kept in $work"
exit 0
