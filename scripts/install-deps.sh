#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent and non-interactive: runs apt-get update only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake g++ pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqt6opengl6-dev
  libgl-dev
  libssl-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  dovecot-core dovecot-pop3d python3 python3-aiosmtpd
  dnsmasq-base
  xvfb xauth x11-apps imagemagick openbox wmctrl
  clang clang-format libclang-rt-14-dev
  media-types xdg-utils desktop-file-utils curl bc
  appstream man-db lintian
)
# Peers for bench/ only; never linked into the program.
BENCH_PACKAGES=(liblz4-dev zlib1g-dev libgmime-3.0-dev fetchmail msmtp time)

if [[ "${1:-}" == "--bench" ]]; then
  PACKAGES+=("${BENCH_PACKAGES[@]}")
fi

SUDO=()
if [[ $(id -u) -ne 0 ]]; then SUDO=(sudo -E); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
# Installing dovecot-core would start a system-wide daemon on the mail ports;
# the tests run private instances, so keep the package's service from starting.
created_policy=0
if [[ ! -e /usr/sbin/policy-rc.d ]]; then
  printf '#!/bin/sh\nexit 101\n' | "${SUDO[@]}" tee /usr/sbin/policy-rc.d >/dev/null
  "${SUDO[@]}" chmod +x /usr/sbin/policy-rc.d
  created_policy=1
fi
cleanup() {
  if [[ $created_policy -eq 1 ]]; then "${SUDO[@]}" rm -f /usr/sbin/policy-rc.d; fi
}
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

if [[ -x /etc/init.d/dovecot ]]; then
  "${SUDO[@]}" /etc/init.d/dovecot stop >/dev/null 2>&1 || true
  "${SUDO[@]}" update-rc.d dovecot disable >/dev/null 2>&1 || true
fi
