#!/usr/bin/env bash
# Lines in over loopback: each logged behind its time stamp with CR LF, in the
# ANSI code page byte for byte (Korean sent in cp949), cut at LF only, at NUL
# and at 8192 bytes; nothing sent back. Then the close button ends the program.
set -euo pipefail
TEST_NAME=lines
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/quorvin_lib.sh"

qv_setup lines
qv_start_listening "$QV_DIR"

long_a=$(printf 'a%.0s' $(seq 8192))
long_b=$(printf 'b%.0s' $(seq 8192))
long_c=$(printf 'c%.0s' $(seq 3616))
$NETIO send "$QV_PORT" 'ABC123\n'
$NETIO send "$QV_PORT" '\xc7\xd1\xb1\xdb \xc5\xd7\xbd\xba\xc6\xae\n'   # 한글 테스트 in cp949
$NETIO send "$QV_PORT" 'one\ntwo\n'                                     # one segment, two lines
$NETIO send "$QV_PORT" 'spl' 'it li' 'ne\n'                             # one line, three segments
$NETIO send "$QV_PORT" 'crlf\r\n'
$NETIO send "$QV_PORT" 'before\x00after\n'
$NETIO send "$QV_PORT" "$long_a$long_b$long_c"'\n'
$NETIO send "$QV_PORT" 'no line end at close'
$NETIO wait-log "$QV_LOG" 20 'Port Listening!!!' 'Recv : ABC123' \
  'Recv : \xc7\xd1\xb1\xdb \xc5\xd7\xbd\xba\xc6\xae' 'Recv : one' 'Recv : two' 'Recv : split line' \
  'Recv : crlf\r' 'Recv : before' "Recv : $long_a" "Recv : $long_b" "Recv : $long_c" \
  'Recv : no line end at close' || fail "log"

wine_screenshot quorvin_main
qv_close "$QV_WINDOW"
echo PASS
