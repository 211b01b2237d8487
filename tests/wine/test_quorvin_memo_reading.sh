#!/usr/bin/env bash
# The memo read as tools and screen readers read an edit control, Korean
# included: WM_GETTEXTLENGTH and WM_GETTEXT (each line followed by CR LF; a
# smaller buffer gets the newest lines that fit), EM_GETSEL, and Active
# Accessibility (role text, read-only, the text as value, named after its
# window). The probe reads a standard multi-line EDIT holding the same text
# the same ways: the memo must answer as the system answers for it.
set -euo pipefail
TEST_NAME=memo_reading
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/quorvin_lib.sh"

# Reads the memo; the answers go to READ, one "window.key=value" per line.
read_memo() {
  READ=$(korean timeout 30 wine "$WINE_PROBE" read Quorvin VornalMemo "$@" 2>/dev/null | tr -d '\r') ||
    fail "the probe found no memo"
}
answer() { sed -n "s/^$1=//p" <<<"$READ"; }
expect() {
  local key=$1 expected=$2 got
  got=$(answer "$key")
  [[ "$got" == "$expected" ]] || fail "$key: '$got', expected '$expected'"
}
same_as_edit() {
  local key
  for key in "$@"; do expect "window.$key" "$(answer "edit.$key")"; done
}

qv_setup memo_reading
qv_start_listening "$QV_DIR"
# 환자 in cp949, the ANSI code page of the prefix.
$NETIO send "$QV_PORT" 'first line\nM3INSERT|12345|S1,S2\n\xc8\xaf\xc0\xda last\n'
$NETIO wait-log "$QV_LOG" 10 'Port Listening!!!' 'Recv : first line' 'Recv : M3INSERT|12345|S1,S2' 'Recv : \xc8\xaf\xc0\xda last' ||
  fail "log"

text='first line\r\nM3INSERT|12345|S1,S2\r\n환자 last\r\n'
read_memo 31
echo "$READ"
expect window.length 43
expect window.text "$text"
expect window.text_in_31 'M3INSERT|12345|S1,S2\r\n환자 last\r\n'
expect edit.value "$text"  # the system's own answer, for the record
expect window.value "$text"
expect window.role 42       # ROLE_SYSTEM_TEXT
expect window.read_only yes
expect window.name Quorvin
same_as_edit role read_only value
# UI Automation through its bridge from Active Accessibility, where this
# system has one: the memo's answers are the edit control's.
if [[ "$(answer edit.uia)" != unavailable ]]; then
  same_as_edit uia.control_type uia.value uia.read_only
fi

# The selection, as offsets into that text.
expect window.selection 0,0
wine_key "$QV_WINDOW" ctrl+a
sleep 0.3
read_memo
expect window.selection 0,41

qv_close "$QV_WINDOW"
echo PASS
