#!/bin/sh
# Under Wine: the date in the header is the file's last change in the local time in force on
# that date, summer time included, not in today's offset. A Wine prefix of its own, so that its
# wineserver starts in the time zone set here.
#   sh wine_dst_test.sh PATH-OF-VORLIST.EXE
set -eu
exe=$1
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all TZ='CET-1CEST,M3.5.0,M10.5.0/3'
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1
wineboot -i >/dev/null 2>&1
cd "$work"
printf 'x\n' >SUMMER.SRC
printf 'x\n' >WINTER.SRC
touch -d '2020-07-01 12:00 UTC' SUMMER.SRC
touch -d '2020-01-15 12:00 UTC' WINTER.SRC
wine "$exe" SUMMER.SRC </dev/null >/dev/null 2>&1
wine "$exe" WINTER.SRC </dev/null >/dev/null 2>&1
status=0
check() {
  if [ "$(sed -n 3p "$1")" != "$(printf '%s\r' "$2")" ]; then
    echo "$1: expected '$2', got '$(sed -n 3p "$1" | tr -d '\r')'"
    status=1
  fi
}
check SUMMER.lst 'FILE:  SUMMER.SRC          1-JUL-2020   14:00  '
check WINTER.lst 'FILE:  WINTER.SRC          15-JAN-2020   13:00  '
exit $status
