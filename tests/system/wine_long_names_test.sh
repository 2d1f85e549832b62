#!/bin/sh
# Under Wine: a source named in the system's long form, \\?\C:\... and \\?\UNC\server\share\...,
# is listed beside itself, with and without an old listing there, the old one replaced whole.
# The share is one of Wine's own (dosdevices/unc), which leads to a folder of the C: drive.
#   sh wine_long_names_test.sh PATH-OF-VORLIST.EXE   (WINEPREFIX set, its wineserver up)
set -eu
exe=$1
folder=vn$$
work="$WINEPREFIX/drive_c/$folder"
share="$WINEPREFIX/dosdevices/unc/localhost"
trap 'rm -rf "$work" "$share/$folder"' EXIT
mkdir -p "$work" "$share"
ln -s "$work" "$share/$folder"
status=0
fail() {
  printf "%s\n" "$1"
  status=1
}
for source in "\\\\?\\C:\\$folder\\plain.SRC" "\\\\?\\UNC\\localhost\\$folder\\plain.SRC"; do
  listing="${source%.SRC}.lst"
  for old in none there; do
    rm -f "$work"/*
    printf 'x\n' >"$work/plain.SRC"
    touch -d '1990-03-14 09:25 UTC' "$work/plain.SRC"
    if [ "$old" = there ]; then
      printf 'the last good listing\r\n\032' >"$work/plain.lst"
    fi
    code=0
    wine "$exe" "$source" </dev/null >"$work.out" 2>"$work.err" || code=$?
    [ "$code" = 0 ] || fail "$source, old listing $old: status $code, $(cat "$work.err")"
    printf '\r\n**************************************************\r\nFILE:  %s          14-MAR-1990   9:25  \r\n**************************************************\r\n   1  x\r\n\r\n\032' \
      "$source" >"$work.expected"
    cmp -s "$work.expected" "$work/plain.lst" || fail "$source, old listing $old: the listing differs"
    printf '1 lines read from %s\r\noutput written to file %s\r\n' "$source" "$listing" >"$work.expected"
    cmp -s "$work.expected" "$work.out" || fail "$source, old listing $old: the report differs"
    names=$(cd "$work" && echo *)
    [ "$names" = "plain.SRC plain.lst" ] || fail "$source, old listing $old: left $names"
  done
done
rm -f "$work.out" "$work.err" "$work.expected"
exit $status
