#!/usr/bin/env bash
# Lines in over loopback: each logged behind its time stamp with CR LF, in the
# ANSI code page byte for byte (Korean sent in cp949), cut at LF only, at NUL
# and at 8192 bytes; nothing sent back. Then the close button ends the program.
set -euo pipefail
TEST_NAME=lines
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/quorvin_lib.sh"

dir=$(qv_folder lines)
port=$($NETIO free-port)
qv_ini "$dir" "[Env]" "QvPort=$port"
qv_start "$dir"
log=$(qv_log "$dir")
$NETIO wait-log "$log" 10 'Port Listening!!!' || fail "no listening notice"

long_a=$(printf 'a%.0s' $(seq 8192))
long_b=$(printf 'b%.0s' $(seq 8192))
long_c=$(printf 'c%.0s' $(seq 3616))
$NETIO send "$port" 'ABC123\n'
$NETIO send "$port" '\xc7\xd1\xb1\xdb \xc5\xd7\xbd\xba\xc6\xae\n'   # 한글 테스트 in cp949
$NETIO send "$port" 'one\ntwo\n'                                     # one segment, two lines
$NETIO send "$port" 'spl' 'it li' 'ne\n'                             # one line, three segments
$NETIO send "$port" 'crlf\r\n'
$NETIO send "$port" 'before\x00after\n'
$NETIO send "$port" "$long_a$long_b$long_c"'\n'
$NETIO send "$port" 'no line end at close'
$NETIO wait-log "$log" 20 'Port Listening!!!' 'Recv : ABC123' \
  'Recv : \xc7\xd1\xb1\xdb \xc5\xd7\xbd\xba\xc6\xae' 'Recv : one' 'Recv : two' 'Recv : split line' \
  'Recv : crlf\r' 'Recv : before' "Recv : $long_a" "Recv : $long_b" "Recv : $long_c" \
  'Recv : no line end at close' || fail "log"

wine_screenshot quorvin_main
qv_close "$QV_WINDOW"
echo PASS
