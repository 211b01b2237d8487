#!/usr/bin/env bash
# The Windows Installer package for every user of the machine (ALLUSERS=1, as
# deployment tools run it) under Wine, in a fresh prefix of its own (the
# display is the harness's):
#   install   msiexec /i /qn ALLUSERS=1 AUTOSTART=1: the programs in the
#             32-bit Program Files folder (the x64 package's 64-bit control in
#             the 64-bit one), an empty shared Quorvin.ini and Log\, the
#             shortcut, the logon entry in HKLM's Run key, the product and the
#             control's keys for the machine and none for the user, and netsh
#             asked for the inbound rule for Quorvin.exe
#   rights    the package's permission rows: the users modify Log\ and
#             Quorvin.ini, nothing else (Wine enforces no access control
#             lists: the rows are what there is to check)
#   control   a JScript client creates the control by its programmatic id and
#             runs Transfer against a loopback agent
#   quorvin   started from Program Files, it logs a received line
#   contexts  a package of the next version run for one user finds the
#             installation for the machine and refuses, saying so
#   upgrade   the higher version replaces it (ALLUSERS=1) and keeps the
#             changed Quorvin.ini, the log and the logon entry; the rule is
#             deleted with the old version and added again; the older package
#             is then refused; a repair that reinstalls every file (as
#             msiexec /famus) keeps Quorvin.ini and adds no second rule
#   remove    msiexec /x leaves the shared Quorvin.ini and log, nothing else;
#             netsh asked to delete the rule
#   regsvr32  regsvr32 without /i:user on the same files writes the same keys
#             as the package, key by key
#   contexts  the other way round: installed for the user, a package for the
#             machine refuses, saying so, and the user's installation stays
#   leftovers against the prefix before the first install, only the shared
#             data and Windows Installer's own empty folders are new
# With WINE_PREFIX_KIND=win64 the package is the one for 64-bit Windows, in a
# 64-bit prefix, each control checked in its own registry view.
# Environment: installer_lib.sh's.
set -euo pipefail
source "$(dirname "$(realpath "$0")")/installer_lib.sh"

installer_setup "installer-machine-$WINE_PREFIX_KIND"
snapshot before

# The 32-bit programs in the 32-bit Program Files folder, the 64-bit control in
# the 64-bit one.
program_files=$(win_env ProgramFiles)
install_win="$program_files\\Vornal"
declare -A install_folder_of=([own]="$install_win" [32]="$install_win")
if [[ $WINE_PREFIX_KIND == win64 ]]; then
  install_win="$(win_env 'ProgramFiles(x86)')\\Vornal"
  install_folder_of[32]="$install_win"
fi
install_dir=$(unix_path "$install_win")
# Where each built file is installed, by its path in the per-user folder.
declare -A installed_as
for file in "${!built[@]}"; do installed_as[$file]="$install_dir/$file"; done
[[ $WINE_PREFIX_KIND == win64 ]] &&
  installed_as[x64/VornalActiveX.ocx]="$(unix_path "${install_folder_of[own]}")/VornalActiveX.ocx"
quorvin_win="$install_win\\Quorvin.exe"
# The package's 32-bit components write HKLM\Software in the 32-bit view of a
# 64-bit system; the logon entry is one of them (Windows starts those of both
# views).
view32=own
[[ $WINE_PREFIX_KIND == win64 ]] && view32=32
machine_run_value() { wine_reg_value "HKLM\\$run_key" Quorvin "$view32"; }
# The event source's values, "NAME TYPE DATA" a line (the key is shared by
# both views); reg's exit code 1 when there is no key.
event_source() {
  wine_reg own query 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Quorvin' 2>/dev/null |
    tr -d '\r' | sed -n 's/^    \([A-Za-z]*\)    \(REG_[A-Z_]*\)    /\1 \2 /p'
  return "${PIPESTATUS[0]}"
}
add_rule="advfirewall firewall add rule name=\"Quorvin\" dir=in action=allow program=\"$quorvin_win\" protocol=TCP profile=domain,private enable=yes"
delete_rule="advfirewall firewall delete rule name=\"Quorvin\" program=\"$quorvin_win\""

# --- install -----------------------------------------------------------------
msi /i "$(winepath -w "$INSTALLER_MSI")" /qn ALLUSERS=1 AUTOSTART=1 || fatal "msiexec /i exited $?"
for file in "${!built[@]}"; do
  cmp -s "${built[$file]}" "${installed_as[$file]}" || fail "${installed_as[$file]} is not the build's $file"
done
expected_files=$(for file in . Quorvin.ini Log "${!built[@]}"; do
                   [[ $file == x64/* ]] && continue
                   echo "$file"
                   [[ $file != */* ]] || dirname "$file"
                 done | sort -u)
[[ $(cd "$install_dir" && find . | sed 's|^\./||' | sort) == "$expected_files" ]] ||
  fail "the install folder holds: $(cd "$install_dir" && find . | tr '\n' ' ')"
[[ -f $install_dir/Quorvin.ini && ! -s $install_dir/Quorvin.ini ]] || fail "Quorvin.ini is not an empty file"
if [[ $WINE_PREFIX_KIND == win64 ]]; then
  folder64=$(unix_path "${install_folder_of[own]}")
  [[ $(cd "$folder64" && find . | sort | tr '\n' ' ') == ". ./VornalActiveX.ocx " ]] ||
    fail "the 64-bit folder holds: $(cd "$folder64" && find . | tr '\n' ' ')"
fi
# Windows Installer puts the shortcut in every user's Start menu for the
# machine (ProgramMenuFolder); Wine 8 resolves ProgramMenuFolder to the
# installing user's menu whatever the context. The shortcut is where the
# package's own record says.
shortcut=$(unix_path "$(wine_reg_value "HKLM\\$installer_key" StartMenu "$view32")")
if [[ -f $shortcut ]]; then
  grep -aqF "$quorvin_win" "$shortcut" || fail "the shortcut does not name $quorvin_win"
else
  fail "no Start menu shortcut ($shortcut)"
fi
[[ $(machine_run_value) == "\"$quorvin_win\"" ]] || fail "logon entry: '$(machine_run_value)'"
[[ -z $(wine_reg_value "HKCU\\$run_key" Quorvin) ]] || fail "a logon entry for the user"
[[ $(installed_versions) == "$PRODUCT_VERSION" ]] || fail "installed products: $(installed_versions)"
[[ $(installed_in machine) == 1 && $(installed_in user) == 0 ]] ||
  fail "installed $(installed_in machine) times for the machine, $(installed_in user) for the user"
[[ $(take_netsh_calls) == "$add_rule" ]] || fail "netsh was not asked for exactly the inbound rule"
[[ $(event_source) == "EventMessageFile REG_EXPAND_SZ $quorvin_win"$'\n'"TypesSupported REG_DWORD 0x7" ]] ||
  fail "event source: $(event_source)"
registration >"$work/package.keys"
for view in "${views[@]}"; do
  [[ -n $(class_registration 'HKLM\Software\Classes' "$view") ]] || fail "the package registered nothing for the machine ($view)"
  [[ -z $(class_registration 'HKCU\Software\Classes' "$view") ]] || fail "the per-machine package wrote the user's keys ($view)"
done

# --- rights ------------------------------------------------------------------
# Windows Installer 5.0 gives each object of a MsiLockPermissionsEx row the
# security descriptor of its SDDL: the log folder (a CreateFolder row, its
# files inheriting) and the settings file; SY and BA full control, BU modify
# (0x1301bf), protected from Program Files' own list. No other row, and no
# older LockPermissions table beside it.
[[ $(msi_rows MsiLockPermissionsEx) == "$(printf '%s\t%s\t%s\t%s\t\n' \
  UsersModifyIni Quorvin.ini File 'D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1301bf;;;BU)' \
  UsersModifyLog LogFolder CreateFolder 'D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)')" ]] ||
  fail "permission rows: $(msi_rows MsiLockPermissionsEx)"
! msiinfo tables "$INSTALLER_MSI" | grep -qx LockPermissions || fail "a LockPermissions table beside MsiLockPermissionsEx"
[[ $(msi_rows CreateFolder) == $'LogFolder\tQuorvinLog' ]] || fail "CreateFolder rows: $(msi_rows CreateFolder)"
[[ $(msi_rows Directory | grep '^LogFolder') == $'LogFolder\tInstallFolder\tLog' ]] || fail "the log folder is not Log\\"
[[ $(msi_rows File | cut -f1-3) == *$'Quorvin.ini\tQuorvinIni\tQuorvin.ini'* ]] || fail "no Quorvin.ini row"

# --- control -----------------------------------------------------------------
jscript_clients

# --- quorvin -----------------------------------------------------------------
quorvin_receives "$install_dir"

# --- contexts ------------------------------------------------------------------
message=$(refused_with_message /i "$(winepath -w "$next_msi")" ALLUSERS=)
echo "$message"
[[ $message == "Quorvin and VornalActiveX is already installed for all users of this computer, in $install_win\\."* ]] ||
  fail "a per-user installation beside the machine's: '$message'"
[[ $(installed_in user) == 0 && $(installed_versions) == "$PRODUCT_VERSION" ]] ||
  fail "installed for the user too: $(installed_versions)"
[[ ! -e $(unix_path "$(win_env LOCALAPPDATA)\\Programs\\Vornal") ]] || fail "files installed for the user"

# --- upgrade -----------------------------------------------------------------
msi /i "$(winepath -w "$next_msi")" /qn ALLUSERS=1 || fail "upgrade: msiexec /i exited $?"
expect_upgrade_kept_data "$install_dir"
[[ $(machine_run_value) == "\"$quorvin_win\"" ]] || fail "the upgrade dropped the logon entry"
[[ $(take_netsh_calls) == "$delete_rule"$'\n'"$add_rule" ]] || fail "the upgrade did not replace the rule"
! msi /i "$(winepath -w "$INSTALLER_MSI")" /qn ALLUSERS=1 || fail "the older package installed over the newer one"
[[ $(installed_versions) == "$next_version" ]] || fail "installed products after the refused downgrade: $(installed_versions)"
msi /i "$(winepath -w "$next_msi")" /qn REINSTALL=ALL REINSTALLMODE=amus || fail "repair exited $?"
cmp -s "$work/Quorvin.ini.changed" "$install_dir/Quorvin.ini" || fail "the repair replaced Quorvin.ini"
[[ -z $(take_netsh_calls) ]] || fail "the repair asked netsh for a second rule"

# --- remove ------------------------------------------------------------------
msi /x "$(winepath -w "$next_msi")" /qn ALLUSERS=1 || fail "msiexec /x exited $?"
expect_only_data_in "$install_dir"
[[ $WINE_PREFIX_KIND != win64 || ! -e $folder64 ]] || fail "the 64-bit folder is left"
cmp -s "$work/Quorvin.ini.changed" "$install_dir/Quorvin.ini" || fail "the removal changed Quorvin.ini"
[[ ! -e $shortcut ]] || fail "the shortcut is left"
[[ -z $(machine_run_value) ]] || fail "the logon entry is left"
[[ -z $(installed_versions) ]] || fail "installed products after removal: $(installed_versions)"
expect_no_registration "after msiexec /x"
[[ $(take_netsh_calls) == "$delete_rule" ]] || fail "the removal did not delete the rule"
! event_source >/dev/null || fail "the event source is left"

# --- regsvr32 ------------------------------------------------------------------
regsvr32_registration install_folder_of "$work/regsvr32.keys" together
same_registration "$work/regsvr32.keys" "$work/package.keys"

# --- contexts ------------------------------------------------------------------
user_msi /i "$(winepath -w "$INSTALLER_MSI")" /qn || fail "msiexec /i for the user exited $?"
user_folder="$(win_env LOCALAPPDATA)\\Programs\\Vornal\\"
message=$(refused_with_message /i "$(winepath -w "$next_msi")" ALLUSERS=1)
echo "$message"
[[ $message == "Quorvin and VornalActiveX is already installed for the current user, in $user_folder."* ]] ||
  fail "a per-machine installation beside the user's: '$message'"
[[ $(installed_in user) == 1 && $(installed_in machine) == 0 && $(installed_versions) == "$PRODUCT_VERSION" ]] ||
  fail "installed after the refusal: $(installed_versions) ($(installed_in user) for the user)"
[[ -z $(take_netsh_calls) ]] || fail "netsh ran for the refused or the per-user installation"
! event_source >/dev/null || fail "an event source for the refused or the per-user installation"
user_msi /x "$(winepath -w "$INSTALLER_MSI")" /qn || fail "msiexec /x for the user exited $?"
[[ -z $(installed_versions) ]] || fail "installed products after removing the user's: $(installed_versions)"

# --- leftovers ------------------------------------------------------------------
# The shared data may stay.
expect_only_data_left "$install_dir" "/Log(/[0-9]{8}_Quorvin\\.log)?|/Quorvin\\.ini"
installer_done "INSTALLER MACHINE WINE OK"
