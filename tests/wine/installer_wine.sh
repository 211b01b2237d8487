#!/usr/bin/env bash
# The Windows Installer package for one user under Wine, in a fresh prefix of
# its own (the display is the harness's):
#   defaults  the package installs for the user who runs it unless told
#             otherwise (ALLUSERS=2, MSIINSTALLPERUSER=1) and asks for no
#             elevation
#   signing   a package of a higher version, built from the same programs and
#             signed with a throwaway certificate: the package and the programs
#             in it verify against that certificate and against no other
#   install   msiexec /i /qn AUTOSTART=1: the files where docs/ADMIN.md says,
#             the Start menu shortcut, the logon entry, the control's keys for
#             this user and none for the machine, no firewall rule
#   control   a JScript client creates the control by its programmatic id and
#             runs Transfer against a loopback agent; no regsvr32 has run
#   quorvin   started from the installed folder, it logs a received line
#   upgrade   the higher version replaces it and keeps the changed Quorvin.ini,
#             the log and the logon entry; the older package is then refused
#   remove    msiexec /x leaves the user's data, nothing else
#   regsvr32  regsvr32 /n /i:user on the same file writes the same keys as the
#             package, key by key; again with a profile whose path holds a
#             blank (InprocServer32 then names the 8.3 path), installed
#             without AUTOSTART: no logon entry
#   leftovers against the prefix before the first install, only the user's
#             data and Windows Installer's own empty folders are new
# With WINE_PREFIX_KIND=win64 the package is the one for 64-bit Windows, in a
# 64-bit prefix: it holds both controls, and each step checks each in its own
# registry view (the 64-bit one in the prefix's own, the 32-bit one in the
# 32-bit view), with the regsvr32 and the cscript of its bitness.
# Environment: installer_lib.sh's.
set -euo pipefail
source "$(dirname "$(realpath "$0")")/installer_lib.sh"

folders_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'

# --- defaults ------------------------------------------------------------------
[[ $(property ALLUSERS) == 2 && $(property MSIINSTALLPERUSER) == 1 ]] ||
  fail "ALLUSERS '$(property ALLUSERS)', MSIINSTALLPERUSER '$(property MSIINSTALLPERUSER)'"
# Word Count Summary bit 3 (8): no elevation needed.
word_count=$(msiinfo suminfo "$INSTALLER_MSI" | sed -n 's/^Source: \([0-9]*\).*/\1/p')
((word_count & 8)) || fail "the package asks for elevation (word count $word_count)"

installer_setup "installer-$WINE_PREFIX_KIND"

# --- signing -----------------------------------------------------------------
verifies() { osslsigncode verify -CAfile "$work/$1.pem" -in "$2" >/dev/null 2>&1; }
mkdir -p "$work/next-files"
msiextract -C "$work/next-files" "$next_msi" >/dev/null
signed=("$next_msi")
for file in "${!built[@]}"; do
  [[ $file == *.exe || $file == *.ocx ]] && signed+=("$work/next-files/Programs/Vornal/$file")
done
for file in "${signed[@]}"; do
  verifies signer "$file" || fail "$(basename "$file") does not verify against the signing certificate"
  ! verifies other "$file" || fail "$(basename "$file") verifies against another certificate"
done

snapshot before

local_appdata=$(win_env LOCALAPPDATA)
install_win="$local_appdata\\Programs\\Vornal"
install_dir=$(unix_path "$install_win")
programs_dir=$(winepath -u "$(win_env APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs" 2>/dev/null)
[[ -n $local_appdata && -d $programs_dir ]] || fatal "no profile folders in the prefix"
declare -A install_folder_of=([own]="$install_win" [32]="$install_win")
[[ $WINE_PREFIX_KIND == win64 ]] && install_folder_of[own]="$install_win\\x64"

# --- install -----------------------------------------------------------------
user_msi /i "$(winepath -w "$INSTALLER_MSI")" /qn AUTOSTART=1 || fatal "msiexec /i exited $?"
for file in "${!built[@]}"; do
  cmp -s "${built[$file]}" "$install_dir/$file" || fail "$install_win\\$file is not the build's $file"
done
expected_files=$(for file in . "${!built[@]}"; do echo "$file"; [[ $file != */* ]] || dirname "$file"; done | sort -u)
[[ $(cd "$install_dir" && find . -mindepth 0 | sed 's|^\./||' | sort) == "$expected_files" ]] ||
  fail "the install folder holds: $(cd "$install_dir" && find . | tr '\n' ' ')"
shortcut="$programs_dir/Quorvin.lnk"
if [[ -f $shortcut ]]; then
  grep -aqF "$install_win\\Quorvin.exe" "$shortcut" || fail "the shortcut does not name $install_win\\Quorvin.exe"
else
  fail "no Start menu shortcut $shortcut"
fi
[[ $(wine_reg_value "HKCU\\$run_key" Quorvin) == "\"$install_win\\Quorvin.exe\"" ]] ||
  fail "logon entry: '$(wine_reg_value "HKCU\\$run_key" Quorvin)'"
[[ $(installed_versions) == "$PRODUCT_VERSION" ]] || fail "installed products: $(installed_versions)"
[[ $(installed_in user) == 1 && $(installed_in machine) == 0 ]] ||
  fail "installed $(installed_in user) times for the user, $(installed_in machine) for the machine"
[[ -z $(take_netsh_calls) ]] || fail "the per-user package ran netsh"
registration >"$work/package.keys"
for view in "${views[@]}"; do
  [[ -n $(class_registration 'HKCU\Software\Classes' "$view") ]] || fail "the package registered nothing for the user ($view)"
  [[ -z $(class_registration 'HKLM\Software\Classes' "$view") ]] || fail "the per-user package wrote machine-wide keys ($view)"
done

# --- control -----------------------------------------------------------------
# Windows shows a process HKEY_CURRENT_USER\Software\Classes over
# HKEY_LOCAL_MACHINE\Software\Classes as HKEY_CLASSES_ROOT; Wine 8 reads only
# the machine part. So the client runs while the package's keys of its view
# ($1) are copied there, as Windows would show them to it.
mirror_classes() {
  local view=$1 key export="$work/mirror.reg"
  for key in "${class_keys[@]}"; do
    wine_reg "$view" export "HKCU\\Software\\Classes\\$key" "$(winepath -w "$export" 2>/dev/null)" /y >/dev/null 2>&1 ||
      fail "exporting $key ($view)"
    iconv -f UTF-16 -t UTF-8 "$export" |
      sed 's/^\[HKEY_CURRENT_USER\\Software\\Classes\\/[HKEY_LOCAL_MACHINE\\Software\\Classes\\/' |
      iconv -f UTF-8 -t UTF-16 >"$export.machine"
    wine_reg "$view" import "$(winepath -w "$export.machine" 2>/dev/null)" >/dev/null 2>&1 || fail "importing $key ($view)"
  done
}
unmirror_classes() {
  local view=$1 key
  for key in "${class_keys[@]}"; do wine_reg "$view" delete "HKLM\\Software\\Classes\\$key" /f >/dev/null 2>&1 || true; done
}
jscript_clients mirror_classes unmirror_classes

# --- quorvin -----------------------------------------------------------------
quorvin_receives "$install_dir"

# --- upgrade -----------------------------------------------------------------
user_msi /i "$(winepath -w "$next_msi")" /qn || fail "upgrade: msiexec /i exited $?"
expect_upgrade_kept_data "$install_dir"
[[ $(wine_reg_value "HKCU\\$run_key" Quorvin) == "\"$install_win\\Quorvin.exe\"" ]] ||
  fail "the upgrade dropped the logon entry"
! user_msi /i "$(winepath -w "$INSTALLER_MSI")" /qn || fail "the older package installed over the newer one"
[[ $(installed_versions) == "$next_version" ]] || fail "installed products after the refused downgrade: $(installed_versions)"
cmp -s "$work/next-stage/Quorvin.exe" "$install_dir/Quorvin.exe" || fail "the refused downgrade replaced Quorvin.exe"

# --- remove ------------------------------------------------------------------
user_msi /x "$(winepath -w "$next_msi")" /qn || fail "msiexec /x exited $?"
expect_only_data_in "$install_dir"
cmp -s "$work/Quorvin.ini.changed" "$install_dir/Quorvin.ini" || fail "the removal changed Quorvin.ini"
[[ ! -e $shortcut ]] || fail "the shortcut is left"
[[ -z $(wine_reg_value "HKCU\\$run_key" Quorvin) ]] || fail "the logon entry is left"
[[ -z $(installed_versions) ]] || fail "installed products after removal: $(installed_versions)"
expect_no_registration "after msiexec /x"
[[ -z $(take_netsh_calls) ]] || fail "the per-user package ran netsh"

# --- regsvr32 ------------------------------------------------------------------
regsvr32_registration install_folder_of "$work/regsvr32.keys" apart /n /i:user
same_registration "$work/regsvr32.keys" "$work/package.keys"

# A profile whose local application data lies in a folder with a blank.
blank_win="$(win_env USERPROFILE)\\Local Data"
winreg add "$folders_key" /v 'Local AppData' /t REG_EXPAND_SZ /d '%USERPROFILE%\Local Data' /f || fail "User Shell Folders"
declare -A blank_folder_of=([own]="$blank_win\\Programs\\Vornal" [32]="$blank_win\\Programs\\Vornal")
[[ $WINE_PREFIX_KIND == win64 ]] && blank_folder_of[own]="$blank_win\\Programs\\Vornal\\x64"
regsvr32_registration blank_folder_of "$work/regsvr32-blank.keys" apart /n /i:user
(($(grep -c $'inprocserver32\t@=".*~' "$work/regsvr32-blank.keys") == ${#views[@]})) ||
  fail "regsvr32 did not write an 8.3 path"
user_msi /i "$(winepath -w "$INSTALLER_MSI")" /qn || fail "msiexec /i with a blank exited $?"
registration >"$work/package-blank.keys"
[[ -z $(wine_reg_value "HKCU\\$run_key" Quorvin) ]] || fail "a logon entry without AUTOSTART=1"
same_registration "$work/regsvr32-blank.keys" "$work/package-blank.keys"
user_msi /x "$(winepath -w "$INSTALLER_MSI")" /qn || fail "msiexec /x with a blank exited $?"
expect_no_registration "after msiexec /x with a blank"
blank_dir=$(winepath -u "$blank_win" 2>/dev/null)
[[ -z $(find "$blank_dir" -mindepth 1) ]] || fail "left in $blank_win: $(find "$blank_dir" -mindepth 1 | tr '\n' ' ')"
rm -rf "$blank_dir"
winreg add "$folders_key" /v 'Local AppData' /t REG_EXPAND_SZ /d '%USERPROFILE%\AppData\Local' /f || fail "User Shell Folders"

# --- leftovers ------------------------------------------------------------------
# The user's data may stay: Quorvin's settings and log, in the user's program
# folder.
expect_only_data_left "$(dirname "$install_dir")" "/Vornal(/Log(/[0-9]{8}_Quorvin\\.log)?|/Quorvin\\.ini)?"
installer_done "INSTALLER WINE OK"
