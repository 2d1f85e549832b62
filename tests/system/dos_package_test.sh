#!/bin/sh
# A DOS zip unpacked as a user would, its files checked, and its VORLIST.COM run in DOSBox on
# the example, whose listing must be the host build's byte for byte:
#   dos_package_test.sh ZIP HOST_VORLIST EXAMPLE
# ZIP is the package for DOS package managers (APPINFO/, BIN/, DOC/VORLIST/, SOURCE/VORLIST/)
# or the plain zip (VORLIST.COM, README.TXT, LICENSE.TXT).
set -eu
absolute() {
    echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
}
zip=$(absolute "$1")
host_vorlist=$(absolute "$2")
example=$(absolute "$3")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Every line of a DOS text file ends in CR LF.
expect_dos_text() {
    [ -s "$1" ] || fail "$1 is missing or empty"
    if tr -d '\r' <"$1" | cmp -s - "$1"; then
        fail "$1 has no CR LF line ends"
    fi
    [ "$(tr -cd '\n' <"$1" | wc -c)" = "$(tr -cd '\r' <"$1" | wc -c)" ] ||
        fail "$1 has lines without CR LF"
}

unzip -q "$zip" -d "$scratch/unpacked"
cd "$scratch/unpacked"
if [ -d APPINFO ]; then
    program=BIN
    expect_dos_text APPINFO/VORLIST.LSM
    lsm=$(tr -d '\r' <APPINFO/VORLIST.LSM)
    [ "$(printf '%s\n' "$lsm" | head -n 1)" = Begin3 ] || fail "the LSM does not begin with Begin3"
    [ "$(printf '%s\n' "$lsm" | tail -n 1)" = End3 ] || fail "the LSM does not end with End3"
    for field in Title Version Entered-date Description Keywords Author Maintained-by Platforms \
        Copying-policy; do
        printf '%s\n' "$lsm" | grep -Eq "^$field: +[^ ]" || fail "the LSM has no $field"
    done
    for text in DOC/VORLIST/README.TXT DOC/VORLIST/LICENSE.TXT; do
        expect_dos_text "$text"
    done
    unzip -l SOURCE/VORLIST/SOURCES.ZIP >"$scratch/sources"
    for source in vorlist/CMakeLists.txt vorlist/LICENSE vorlist/src/main.cpp \
        vorlist/src/platform/dos/start.cpp vorlist/cmake/dos.cmake; do
        grep -q " $source\$" "$scratch/sources" || fail "SOURCES.ZIP has no $source"
    done
    expected="APPINFO/VORLIST.LSM BIN/VORLIST.COM DOC/VORLIST/LICENSE.TXT DOC/VORLIST/README.TXT SOURCE/VORLIST/SOURCES.ZIP"
else
    program=.
    for text in README.TXT LICENSE.TXT; do
        expect_dos_text "$text"
    done
    expected="LICENSE.TXT README.TXT VORLIST.COM"
fi
found=$(find . -type f | sed 's|^\./||' | sort | tr '\n' ' ' | sed 's/ $//')
[ "$found" = "$expected" ] || fail "the zip holds $found, not $expected"

# The example listed by the packaged program in DOSBox and by the host's build, one stamp.
mkdir "$scratch/dos" "$scratch/host"
name=$(basename "$example")
listing=${name%%.*}.LST
for where in dos host; do
    cp "$example" "$scratch/$where/$name"
    TZ=UTC touch -d '1990-03-14 09:25:00' "$scratch/$where/$name"
done
(cd "$scratch/host" && TZ=UTC "$host_vorlist" "$name" >/dev/null 2>&1) ||
    fail "the host's vorlist failed"
cat >"$scratch/dosbox.conf" <<EOF
[cpu]
cycles=max
[autoexec]
mount c "$scratch/dos"
mount d "$scratch/unpacked/$program"
c:
d:\\VORLIST.COM $name >c:\\REPORT.TXT
exit
EOF
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TZ=UTC timeout 300 dosbox -conf "$scratch/dosbox.conf" \
    >"$scratch/dosbox.log" 2>&1 || fail "DOSBox failed"
[ -f "$scratch/dos/$listing" ] || fail "the packaged VORLIST.COM wrote no $listing"
cmp "$scratch/dos/$listing" "$scratch/host/${name%%.*}.lst" ||
    fail "the packaged VORLIST.COM's listing is not the host's"
grep -q "lines read from $name" "$scratch/dos/REPORT.TXT" || fail "no report"
echo "$zip: $found; its VORLIST.COM lists $name as the host's build does"
