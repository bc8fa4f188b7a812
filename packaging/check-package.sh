#!/usr/bin/env bash
# Checks a Debian package of Parlivo as a user would meet it, without
# installing it on this machine: the files it must hold, stripped programs,
# a parlivo-cli that runs from it, readable manual pages, valid desktop
# entries and metainfo, dependencies apt can resolve, and lintian.
# Usage: check-package.sh PACKAGE.deb
#        check-package.sh --build BUILD_DIR   (makes the package of a build tree first)
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }
if [[ $1 == --build ]]; then
  cpack -G DEB --config "$2/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
  deb=$(ls "$work"/out/parlivo_*.deb)
else
  deb=$1
fi

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$work/list"
for f in /usr/bin/parlivo /usr/bin/parlivo-cli \
         /usr/share/applications/parlivo.desktop /usr/share/applications/parlivo-attach.desktop \
         /usr/share/icons/hicolor/48x48/apps/parlivo.png /usr/share/icons/hicolor/scalable/apps/parlivo.svg \
         /usr/share/metainfo/org.parlivo.Parlivo.metainfo.xml \
         /usr/share/man/man1/parlivo.1.gz /usr/share/man/man1/parlivo-cli.1.gz \
         /usr/share/bash-completion/completions/parlivo-cli \
         /usr/share/doc/parlivo/README.md /usr/share/doc/parlivo/formats/mailbox_format.md; do
  grep -qx "$f" "$work/list" || fail "$f is not in the package"
done
if grep -q '^/usr/local\|^/usr/include\|^/usr/lib/.*\.a$' "$work/list"; then fail "build files in the package"; fi

depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libssl3* && $depends == *libqt6widgets6* ]] || fail "Depends lacks the libraries: $depends"

dpkg-deb -x "$deb" "$work/root"
for b in parlivo parlivo-cli; do
  if readelf -S "$work/root/usr/bin/$b" | grep -q '\.symtab'; then fail "$b is not stripped"; fi
done
env -i HOME="$work/home" PATH=/usr/bin:/bin "$work/root/usr/bin/parlivo-cli" --help | grep -q '^usage: parlivo-cli' ||
  fail "parlivo-cli --help from the package does not run"
for page in parlivo parlivo-cli; do
  out=$(MANWIDTH=80 man --warnings=all -l "$work/root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null) ||
    fail "man $page fails"
  [[ -z $out ]] || fail "man $page warns: $out"
done
desktop-file-validate "$work/root/usr/share/applications/"*.desktop
appstreamcli validate --no-net "$work/root/usr/share/metainfo/org.parlivo.Parlivo.metainfo.xml"
bash -n "$work/root/usr/share/bash-completion/completions/parlivo-cli"
apt-get install --simulate -q "$(realpath "$deb")" > "$work/apt" 2>&1 || { cat "$work/apt" >&2; fail "apt cannot install it"; }
command -v lintian > /dev/null || fail "lintian is not installed (scripts/install-deps.sh installs it)"
# The maintainer's address and the licence are the owners' to state; until
# they are, lintian's errors about exactly those are set aside and every
# other error fails the check.
lintian --fail-on error --suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog,no-copyright-file "$deb"
echo "check-package: $deb is good"
