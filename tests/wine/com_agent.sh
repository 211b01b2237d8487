#!/usr/bin/env bash
# One exchange of the loopback agent, run by socat for each connection: records
# the line that came in and answers one line. The answer is the text after
# "answer=" when the line carries one (so a client can script the reply), the
# default answer otherwise.
# Usage: com_agent.sh RECORD_FILE DEFAULT_ANSWER
record=$1 answer=$2
line=
IFS= read -r -t 5 line || true
line=${line%$'\r'}
printf '%s\n' "$line" >>"$record"
[[ $line == *answer=* ]] && answer=${line##*answer=}
printf '%s\n' "$answer"
