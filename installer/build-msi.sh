#!/usr/bin/env bash
# Builds the Windows Installer package: stages the programs, the control and the
# documents, signs the staged programs when a certificate is given, runs wixl
# on Vornal.wxs, adds the rows of Vornal.sql with msibuild, and signs the
# package last (any later change to it would break its signature).
#
# Usage: build-msi.sh --config msi.conf --version N.N.N[.N] --work DIR --out FILE.msi
#                     [--pkcs12 CERT.p12 [--password-file FILE] [--timestamp URL]]
# msi.conf (written by the build) names the inputs, one NAME=path a line, and
# the package's ARCH: x86, or x64 with the 64-bit control (VORNAL_OCX64) too.
# The staged (and signed) copies stay in DIR/.
set -euo pipefail

die() { echo "build-msi.sh: $*" >&2; exit 1; }

config= version= work= out= pkcs12= password_file= timestamp=
while (($#)); do
  [[ $# -ge 2 ]] || die "$1 needs a value"
  case $1 in
    --config) config=$2 ;;
    --version) version=$2 ;;
    --work) work=$2 ;;
    --out) out=$2 ;;
    --pkcs12) pkcs12=$2 ;;
    --password-file) password_file=$2 ;;
    --timestamp) timestamp=$2 ;;
    *) die "unknown option $1" ;;
  esac
  shift 2
done
[[ -n $config && -n $version && -n $work && -n $out ]] || die "--config, --version, --work and --out are needed"

# Windows Installer compares the first three numbers (major and minor up to
# 255, build up to 65535); a fourth is kept but ignored.
[[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)(\.[0-9]+)?$ ]] || die "version $version is not N.N.N[.N]"
((BASH_REMATCH[1] <= 255 && BASH_REMATCH[2] <= 255 && BASH_REMATCH[3] <= 65535)) ||
  die "version $version is beyond 255.255.65535"

declare -A in
while IFS='=' read -r name value; do
  [[ -n $name ]] && in[$name]=$value
done <"$config"
for name in ARCH WXS SQL INCLUDE_DIR QUORVIN_EXE VORNAL_OCX VORNAL_SEND_EXE ADMIN_DOC SAMPLE_PAGE; do
  [[ -n ${in[$name]:-} ]] || die "$config names no $name"
done
arch=${in[ARCH]}
case $arch in
  x86) programs=(Quorvin.exe VornalActiveX.ocx vornal-send.exe) ;;
  x64) programs=(Quorvin.exe VornalActiveX.ocx x64/VornalActiveX.ocx vornal-send.exe)
       [[ -n ${in[VORNAL_OCX64]:-} ]] || die "$config names no VORNAL_OCX64" ;;
  *) die "$config: ARCH is x86 or x64, not $arch" ;;
esac

# Signs FILE in place; further arguments go to osslsigncode.
sign() {
  local file=$1
  shift
  local args=(sign -pkcs12 "$pkcs12" -h sha256 -n "Quorvin and VornalActiveX" "$@")
  [[ -z $password_file ]] || args+=(-readpass "$password_file")
  [[ -z $timestamp ]] || args+=(-ts "$timestamp")
  osslsigncode "${args[@]}" -in "$file" -out "$file.signed" >/dev/null || die "signing $file failed"
  mv "$file.signed" "$file"
}

rm -rf "$work"
mkdir -p "$work/docs"
cp "${in[QUORVIN_EXE]}" "$work/Quorvin.exe"
cp "${in[VORNAL_OCX]}" "$work/VornalActiveX.ocx"
if [[ $arch == x64 ]]; then
  mkdir -p "$work/x64"
  cp "${in[VORNAL_OCX64]}" "$work/x64/VornalActiveX.ocx"
fi
cp "${in[VORNAL_SEND_EXE]}" "$work/vornal-send.exe"
cp "${in[ADMIN_DOC]}" "$work/docs/ADMIN.md"
cp "${in[SAMPLE_PAGE]}" "$work/docs/sample.html"
# The shared settings file of a per-machine installation starts empty: every
# setting reads as its default.
: >"$work/Quorvin.ini"
if [[ -n $pkcs12 ]]; then
  for file in "${programs[@]}"; do sign "$work/$file"; done
fi

out=$(realpath -m "$out")
partial="$out.partial"
rm -f "$partial"
# wixl looks for the files relative to the current folder only.
(cd "$work" && wixl --arch "$arch" -D Version="$version" -D Arch="$arch" -I "${in[INCLUDE_DIR]}" -o "$partial" "${in[WXS]}")
declare -A property
while IFS=$'\t' read -r name value; do
  property[$name]=$value
done < <(msiinfo export "$partial" Property | tr -d '\r' | tail -n +4)
queries=()
while IFS= read -r line; do
  [[ -z $line || $line == --* ]] && continue
  while [[ $line =~ @([A-Za-z_]+)@ ]]; do
    name=${BASH_REMATCH[1]}
    [[ -n ${property[$name]:-} ]] || die "Vornal.sql names @$name@, which the package does not set"
    line=${line//"@$name@"/${property[$name]}}
  done
  queries+=(-q "$line")
done <"${in[SQL]}"
msibuild "$partial" "${queries[@]}"
# The package's extended signature (MsiDigitalSignatureEx) covers its metadata too.
[[ -z $pkcs12 ]] || sign "$partial" -add-msi-dse
mv "$partial" "$out"
