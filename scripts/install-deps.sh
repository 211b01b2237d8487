#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages only.
# Usage: scripts/install-deps.sh [native]   (native: only what the Linux build needs)
set -euo pipefail

# python3 and iproute2: the DNS server that never answers, in a namespace of
# its own (tests/silent_dns.sh).
native=(g++ make cmake googletest libgtest-dev python3 iproute2)
# The Wine tests' fonts are named here: wine's recommended packages, which
# --no-install-recommends leaves out, bring fonts-liberation and fonts-wine.
# The control is built for 64-bit hosts too (g++-mingw-w64-x86-64-posix) and
# tested in a 64-bit prefix (wine64). Quorvin's message table is compiled by
# binutils' windmc.
windows=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 mingw-w64-tools libwine-dev
         wine wine32:i386 wine64
         xvfb xdotool fonts-nanum fonts-liberation fonts-wine fontconfig imagemagick
         wixl msitools osslsigncode openssl)
# linux-perf: profiling the listener's hot path beside the benchmarks.
extra=(clang libclang-rt-14-dev socat linux-perf)

wanted=("${native[@]}")
[ "${1:-}" = native ] || wanted+=("${windows[@]}" "${extra[@]}")

missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
  "${missing[@]}"
