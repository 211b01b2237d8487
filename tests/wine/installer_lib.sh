# What the Wine tests of the installer packages share (installer_wine.sh for
# one user, installer_machine_wine.sh for the machine), with the harness and
# the libraries they use. Each test runs in a fresh prefix of its own under
# $WINE_TEST_ROOT/runs/$1 (installer_setup), on the harness's display.
# Environment: the harness's, INSTALLER_MSI, INSTALLER_CONFIG (the package's
# msi.conf), INSTALLER_BUILD (build-msi.sh), PRODUCT_VERSION, COMMAND_RECORDER.
: "${INSTALLER_MSI:?}" "${INSTALLER_CONFIG:?}" "${INSTALLER_BUILD:?}" "${PRODUCT_VERSION:?}" "${COMMAND_RECORDER:?}"
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
source "$here/wine_env.sh"
source "$here/quorvin_lib.sh"
source "$here/check_lib.sh"  # its fail(): count and go on
source "$here/agent_lib.sh"

clsid='{D7424FE3-5D0A-46AB-B8C1-825A128D3F3C}'
libid='{DCE27246-147F-49FC-9488-6DE3FDD9BE69}'
progid='VornalActiveX.VornalActiveForm'
class_keys=("CLSID\\$clsid" "$progid" "TypeLib\\$libid" 'Interface\{4539904E-04B3-4D21-AF36-D2AC5128A948}'
            'Interface\{65968F62-DA08-4D20-8B3B-688184ADD5B3}')
run_key='Software\Microsoft\Windows\CurrentVersion\Run'
installer_key='Software\Vornal\Installer'

fatal() {
  fail "$*"
  checks_done ""
}

# The build's files that the package installs, by their path in the per-user
# install folder (from the package's msi.conf).
declare -A built
while IFS='=' read -r name value; do
  case $name in
    QUORVIN_EXE) built[Quorvin.exe]=$value ;;
    VORNAL_OCX) built[VornalActiveX.ocx]=$value ;;
    VORNAL_OCX64) built[x64/VornalActiveX.ocx]=$value ;;
    VORNAL_SEND_EXE) built[vornal-send.exe]=$value ;;
    ADMIN_DOC) built[docs/ADMIN.md]=$value ;;
    SAMPLE_PAGE) built[docs/sample.html]=$value ;;
  esac
done <"$INSTALLER_CONFIG"

# The registry views the package registers a control in (wine_reg's names:
# "own" is the prefix's own view, "32" the 32-bit one of a 64-bit prefix), and
# for each the control's file (by its path in the per-user install folder) and
# the system programs of its bitness. The 32-bit system folder is the
# package's SystemFolder, where its firewall actions find netsh.exe.
declare -A control_file regsvr32_of cscript_of
views=(own)
control_file[own]=VornalActiveX.ocx
regsvr32_of[own]=regsvr32
cscript_of[own]=cscript
system32_dir=system32
if [[ $WINE_PREFIX_KIND == win64 ]]; then
  views+=(32)
  control_file[own]=x64/VornalActiveX.ocx
  control_file[32]=VornalActiveX.ocx
  regsvr32_of[32]='C:\windows\syswow64\regsvr32.exe'
  cscript_of[32]='C:\windows\syswow64\cscript.exe'
  system32_dir=syswow64
fi

# Stops this prefix's Wine server and what runs in it.
stop_prefix() {
  timeout 30 wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
}

# msiexec $@, silent; its log is kept as $work/msiexec-N.log, N counting the runs.
msi_runs=0
msi() {
  msi_runs=$((msi_runs + 1))
  timeout 120 wine msiexec "$@" /l*v "$(winepath -w "$work/msiexec-$msi_runs.log" 2>/dev/null)" >/dev/null 2>&1
}
winreg() { timeout 30 wine reg "$@" >/dev/null 2>&1; }
win_env() { timeout 30 wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }
# The rows of table $1 of package $2 (the build's by default), sorted.
msi_rows() { msiinfo export "${2:-$INSTALLER_MSI}" "$1" 2>/dev/null | tr -d '\r' | tail -n +4 | sort; }
# The value of property $1 of package $2 (the build's by default).
property() { msi_rows Property "${2:-}" | sed -n "s/^$1\t//p"; }
product_version() { property ProductVersion "$1"; }
# Windows resets the package's ALLUSERS=2 to empty and installs for the user
# when MSIINSTALLPERUSER is 1 ("ALLUSERS Property", "MSIINSTALLPERUSER
# Property"); Wine 8 ignores MSIINSTALLPERUSER and resets ALLUSERS=2 to 1, so
# each run here gives the value Windows arrives at.
user_msi() { msi "$@" ALLUSERS=; }

unix_path() { realpath -m "$(winepath -u "$1" 2>/dev/null)"; }

# Sets up test $1: its work folder ($work), a package of the next version built
# from the same programs and signed with a throwaway certificate ($next_msi,
# $next_version, staged in $work/next-stage), and a fresh prefix in which
# netsh.exe is the command recorder ($netsh_calls lists what it was asked).
installer_setup() {
  work="$WINE_TEST_ROOT/runs/$1"
  rm -rf "$work"
  mkdir -p "$work"
  export WINEPREFIX="$work/prefix"
  # No Linux menu entries for the shortcut that the package makes; the
  # recorder instead of Wine's own netsh.
  export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d;netsh.exe=n"
  trap 'stop_agents; [[ -z $QV_PID ]] || kill "$QV_PID" 2>/dev/null; stop_prefix' EXIT

  local major minor build revision
  IFS=. read -r major minor build revision <<<"$PRODUCT_VERSION"
  next_version="$major.$minor.$((build + 1)).${revision:-0}"
  next_msi="$work/next.msi"
  (
    cd "$work"
    for name in signer other; do
      openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Vornal test $name" \
        -addext extendedKeyUsage=codeSigning -keyout "$name.key" -out "$name.pem" 2>/dev/null
    done
    echo 'throwaway test password' >signer.pass
    openssl pkcs12 -export -inkey signer.key -in signer.pem -out signer.p12 -passout file:signer.pass
  ) || fatal "no test certificate"
  bash "$INSTALLER_BUILD" --config "$INSTALLER_CONFIG" --version "$next_version" --work "$work/next-stage" \
    --out "$next_msi" --pkcs12 "$work/signer.p12" --password-file "$work/signer.pass" || fatal "building $next_msi"
  [[ $(product_version "$INSTALLER_MSI") == "$PRODUCT_VERSION" ]] || fail "the build's package is not $PRODUCT_VERSION"
  [[ $(product_version "$next_msi") == "$next_version" ]] || fail "the second package is not $next_version"

  korean timeout 120 wineboot -i >"$work/wineboot.log" 2>&1 || fatal "wineboot: $(cat "$work/wineboot.log")"
  wine_user_class_views || fatal "the user's class views"
  # cscript registers its own type library when it first runs: before the
  # snapshot, so that it does not count as left behind.
  : >"$work/empty.js"
  local view
  for view in "${views[@]}"; do
    timeout 60 wine "${cscript_of[$view]}" //nologo "$(winepath -w "$work/empty.js" 2>/dev/null)" >/dev/null 2>&1 || true
  done
  local netsh="$WINEPREFIX/drive_c/windows/$system32_dir/netsh.exe"
  cp "$COMMAND_RECORDER" "$netsh" || fatal "no command recorder"
  netsh_calls="$netsh.calls"
}

# What the package asked of netsh since the last call (one line a call, the
# program's path left out), then forgets it.
take_netsh_calls() {
  [[ -f $netsh_calls ]] || return 0
  tr -d '\r' <"$netsh_calls" | sed 's/^"[^"]*netsh\.exe" //'
  rm "$netsh_calls"
}

# The prefix's files and folders and its registry keys (hive:key, lower case)
# into $work/$1.files and $work/$1.keys. The Wine server stops first, so that
# the registry files are current, and starts again afterwards (start_server:
# its services get no output to hold).
snapshot() {
  stop_prefix
  (cd "$WINEPREFIX" && find drive_c | sort) >"$work/$1.files"
  local hive
  for hive in system user; do
    sed -n "s/^\[\(.*\)\] [0-9]*\$/$hive:\1/p" "$WINEPREFIX/$hive.reg"
  done | sed 's/\\\\/\\/g' | tr '[:upper:]' '[:lower:]' | sort >"$work/$1.keys"
  start_server
}

# Registry keys new since the snapshot "before" that are not the user's data
# nor Windows Installer's own bookkeeping: the control's settings
# (Software\Vornal\Env) may stay, and so may Windows Installer's folders unless
# one names a product, component or upgrade code (32 hex digits), the device
# keys that Wine adds under SYSTEM\CurrentControlSet when a program opens a
# window, and the font list it writes in the 32-bit view of a 64-bit prefix
# when a 32-bit program (Quorvin) first draws text. Wine 8 also records a
# component whose condition is false as installed, and a permanent one stays
# recorded: the shared Quorvin.ini's (component code
# C2E5A7D9-4B16-4F83-9E0A-71D3B8F6C542, squashed) after a per-user installation.
keys_left() {
  local new_keys installer_folders wine_fonts wine_permanent
  new_keys=$(comm -13 "$work/before.keys" "$work/after.keys")
  installer_folders='^(user|system):software\\(classes|microsoft(\\windows\\currentversion)?)\\installer\\'
  wine_fonts='^system:software\\wow6432node\\microsoft\\windows\\currentversion\\fonts$'
  wine_permanent='\\components\\9d7a5e2c61b438f4e9a0173d8b6f5c24$'
  {
    grep -Ev "^user:software\\\\vornal(\\\\env)?\$|^system:system\\\\currentcontrolset\\\\|$wine_fonts|$installer_folders" \
      <<<"$new_keys"
    grep -E "$installer_folders" <<<"$new_keys" | grep -Ei '[0-9a-f]{32}' | grep -Ev "$wine_permanent"
  } || true
}

# Against the snapshot "before" (taking the snapshot "after"), only the data
# may be new: in the folder $1 (a Unix path) what the extended regular
# expression $2 matches, the control's log in its default folder
# C:\Vornal\Log\, Windows Installer's folder, and the precompiled INF files
# (*.pnf) that Wine's device setup writes beside its own INF files when it
# meets a device (an input device of the display) at any time; and keys_left's.
expect_only_data_left() {
  local folder allowed left
  snapshot after
  folder=$(sed 's/[][\.*^$()+?{}|]/\\&/g' <<<"${1#"$(realpath "$WINEPREFIX")/"}")
  allowed="^($folder($2)?|drive_c/Vornal(/Log(/[0-9]{8}_TVornalActiveForm\\.log)?)?|drive_c/windows/Installer|drive_c/windows/inf/[^/]+\\.pnf)\$"
  left=$(comm -13 "$work/before.files" "$work/after.files" | grep -Ev "$allowed" || true)
  [[ -z $left ]] || fail "files left: $left"
  left=$(keys_left)
  [[ -z $left ]] || fail "registry keys left: $left"
}

# After the upgrade to $next_version of the installation in folder $1: the
# settings and the log that quorvin_receives left as they were, the new
# Quorvin.exe in place.
expect_upgrade_kept_data() {
  [[ $(installed_versions) == "$next_version" ]] || fail "installed products after the upgrade: $(installed_versions)"
  cmp -s "$work/Quorvin.ini.changed" "$1/Quorvin.ini" || fail "the upgrade changed Quorvin.ini"
  cmp -s "$work/Quorvin.log.before" "$QV_LOG" || fail "the upgrade changed the log"
  cmp -s "$work/next-stage/Quorvin.exe" "$1/Quorvin.exe" || fail "the upgrade did not install its Quorvin.exe"
}

# After removal, the install folder $1 holds Quorvin's data alone.
expect_only_data_in() {
  local expected_data
  expected_data=$(printf '%s\n' . Log "Log/$(basename "$QV_LOG")" Quorvin.ini | sort)
  [[ $(cd "$1" && find . | sed 's|^\./||' | sort) == "$expected_data" ]] ||
    fail "after removal the install folder holds: $(cd "$1" && find . | tr '\n' ' ')"
}

# The end of a test: its prefix goes unless a check failed.
installer_done() {
  ((failures)) || rm -rf "$WINEPREFIX"
  checks_done "$1"
}

# The control's keys under ROOT (HKCU\Software\Classes or HKLM\Software\Classes)
# in VIEW (own by default): a line per key and per value, keys relative to ROOT
# in lower case (the registry ignores case), sorted.
class_registration() {
  local root=$1 view=${2:-own} key export="$work/export.reg"
  for key in "${class_keys[@]}"; do
    wine_reg "$view" export "$root\\$key" "$(winepath -w "$export" 2>/dev/null)" /y >/dev/null 2>&1 || continue
    iconv -f UTF-16 -t UTF-8 "$export" | tr -d '\r' |
      awk '/^\[/ { key = tolower($0); sub(/^\[hkey_[a-z_]+\\software\\classes\\/, "", key); sub(/\]$/, "", key);
                   print key; next }
           /^(@|")/ { print key "\t" $0 }'
  done | sort
}

# Both parts of the classes root that Windows merges for a process, in each
# view of VIEWS (all by default), each line led by its view.
registration() {
  local view
  for view in "${@:-${views[@]}}"; do
    {
      class_registration 'HKCU\Software\Classes' "$view"
      class_registration 'HKLM\Software\Classes' "$view"
    } | sed "s/^/$view\t/"
  done | sort
}

expect_no_registration() {
  local left
  left=$(registration)
  [[ -z $left ]] || fail "$1: the control's keys are left: $(head -3 <<<"$left")"
}

# regsvr32 of view $1's bitness on that view's control, copied as the file $2
# (a Windows path), with the options $3...; and undone, the copy removed.
regsvr32_register() {
  local view=$1 library=$2 file
  shift 2
  file=$(unix_path "$library")
  mkdir -p "$(dirname "$file")"
  cp "${built[${control_file[$view]}]}" "$file"
  timeout 60 wine "${regsvr32_of[$view]}" /s "$@" "$library" || fail "regsvr32 $* ($view) exited $?"
}
regsvr32_unregister() {
  local view=$1 library=$2 file
  shift 2
  timeout 60 wine "${regsvr32_of[$view]}" /s /u "$@" "$library" || fail "regsvr32 /u $* ($view) exited $?"
  file=$(unix_path "$library")
  rm "$file"
  rmdir --ignore-fail-on-non-empty "$(dirname "$file")"
}

# What regsvr32 of each view's bitness, with the options $4..., writes for its
# control in the folder that $1 names for each view (an associative array:
# view -> Windows folder), into $2. With $3 "together" the controls are all
# registered before the keys are read, as a package for the machine holds
# them: the machine's TypeLib key is one for both views, and its HELPDIR names
# one folder, the 64-bit control's in the package (its rows come last); Wine's
# RegisterTypeLib keeps the HELPDIR that a first registration wrote, so the
# 64-bit control is registered first. With "apart" each view's registration
# is read on its own and removed before the next. (Wine registers the type
# library of a per-user registration machine-wide: registration() takes in
# both parts.)
regsvr32_registration() {
  local -n folder_of=$1
  local out=$2 mode=$3 view
  shift 3
  : >"$out"
  if [[ $mode == together ]]; then
    for view in "${views[@]}"; do regsvr32_register "$view" "${folder_of[$view]}\\VornalActiveX.ocx" "$@"; done
    registration >>"$out"
    for view in "${views[@]}"; do regsvr32_unregister "$view" "${folder_of[$view]}\\VornalActiveX.ocx" "$@"; done
  else
    for view in "${views[@]}"; do
      regsvr32_register "$view" "${folder_of[$view]}\\VornalActiveX.ocx" "$@"
      registration "$view" >>"$out"
      regsvr32_unregister "$view" "${folder_of[$view]}\\VornalActiveX.ocx" "$@"
    done
  fi
  expect_no_registration "after regsvr32 /u $*"
  sort -o "$out" "$out"
}

same_registration() {
  local reference=$1 package=$2
  [[ -s $reference ]] || fail "regsvr32 wrote nothing"
  diff -u --label regsvr32 --label package "$reference" "$package" ||
    fail "the package's keys differ from what regsvr32 writes"
}

# DisplayVersion of each installed product named ours.
installed_versions() {
  local root
  for root in HKCU HKLM; do
    timeout 30 wine reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s 2>/dev/null
  done | tr -d '\r' | awk '
    /^HKEY_/ { if (ours) print version; ours = 0; version = "" }
    /^    DisplayName +REG_SZ +Quorvin and VornalActiveX$/ { ours = 1 }
    /^    DisplayVersion +REG_SZ / { version = $NF }
    END { if (ours) print version }'
}

# How many products named ours Windows Installer keeps in context $1: user
# (the user's Installer\Products) or machine (the machine's). (Wine 8 writes
# every product's Uninstall entry under HKLM, so that key cannot tell.)
installed_in() {
  local key='HKCU\Software\Microsoft\Installer\Products'
  [[ $1 == machine ]] && key='HKLM\Software\Classes\Installer\Products'
  timeout 30 wine reg query "$key" /s /v ProductName 2>/dev/null | tr -d '\r' |
    grep -c '^    ProductName    REG_SZ    Quorvin and VornalActiveX$' || true
}

# The control by its programmatic id, in a host of each view's bitness, sends
# one item message to a loopback agent. $1 and $2, when given, are commands
# run with the view before and after each client.
declare -A architecture=([own]=x86 [32]=x86)
[[ $WINE_PREFIX_KIND == win64 ]] && architecture[own]=AMD64
jscript_clients() {
  local before=${1:-} after=${2:-} view out expected_agent=
  if ! start_transfer_agent "$work/agent.rec" 7; then
    echo "SKIPPED PART: port 9001 is taken on every loopback address tried, so the JScript client did not run"
    return 0
  fi
  for view in "${views[@]}"; do
    [[ -z $before ]] || "$before" "$view"
    out=$(timeout 60 wine "${cscript_of[$view]}" //nologo "$(winepath -w "$here/installer_client.js" 2>/dev/null)" \
          "$TRANSFER_HOST" 2>&1 | tr -d '\r') || true
    [[ -z $after ]] || "$after" "$view"
    echo "$out"
    grep -qx 'INSTALLER JSCRIPT OK' <<<"$out" || fail "the JScript client ($view)"
    grep -qx "HOST ${architecture[$view]}" <<<"$out" || fail "the JScript client ($view) ran in another host"
    expected_agent+="${expected_agent:+$'\n'}M3INSERT|12345|S1,S2"
  done
  [[ $(<"$work/agent.rec") == "$expected_agent" ]] || fail "the agent got: $(<"$work/agent.rec")"
  stop_agents
}

# Quorvin started from the folder $1 logs a received line; its settings file
# (with a free port) is kept as $work/Quorvin.ini.changed and its log as
# $work/Quorvin.log.before; QV_LOG names the log.
quorvin_receives() {
  local dir=$1
  QV_PORT=$($NETIO free-port)
  qv_ini "$dir" "[Env]" "QvPort=$QV_PORT" "MachCd=B"
  cp "$dir/Quorvin.ini" "$work/Quorvin.ini.changed"
  QV_LOG=$(qv_log "$dir")
  qv_start "$dir"
  $NETIO wait-log "$QV_LOG" 10 'Port Listening!!!' || fail "no listening notice in $QV_LOG"
  $NETIO send "$QV_PORT" 'FROM THE INSTALLED FOLDER\n'
  $NETIO wait-log "$QV_LOG" 10 'Port Listening!!!' 'Recv : FROM THE INSTALLED FOLDER' || fail "the line is not in $QV_LOG"
  qv_close "$QV_WINDOW"
  cp "$QV_LOG" "$work/Quorvin.log.before"
}

# Runs msiexec $@ with Windows Installer's basic interface, which shows a
# refusal in a message box: prints the box's text, confirms it and checks that
# msiexec then fails.
refused_with_message() {
  local pid box
  wine_start 120 msiexec "$@" /qb
  pid=$WINE_PID
  if box=$(wine_find_windows 'Install Failed' 60); then
    korean timeout 20 wine "$WINE_PROBE" message 'Install Failed' 2>/dev/null | tr -d '\r'
    wine_key "$box" Return
  fi
  wine_wait_exit "$pid"
  ((WINE_EXIT != 0)) || fail "msiexec $* succeeded"
}
