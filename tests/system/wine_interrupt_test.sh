#!/bin/sh
# Under Wine: Ctrl-C, which Wine gives a program on SIGINT, removes the new listing and ends
# the run as the system's own handler does (0xC000013A, whose low byte 58 is the status a
# shell sees), even while the run still writes the new file, and only once a replace under way
# is over.
#   sh wine_interrupt_test.sh PATH-OF-FAULTY_VORLIST.EXE
set -eu
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
status=0
old='the last good listing\r\n\032'

# Starts the faulty build on T.SRC in the background, waits for its new file and sends SIGINT;
# then checks the status, what is left in the folder and the listing's first bytes, given as
# printf's format.
interrupt() {
  name=$1 expected_head=$(printf "$2" | head -c 24 | od -An -tx1)
  wine "$exe" T.SRC </dev/null >/dev/null 2>&1 &
  pid=$!
  tries=0
  until ls | grep -q '^T\.lst\.'; do
    tries=$((tries + 1))
    if [ $tries -gt 3000 ]; then
      echo "$name: no new file within 30 s"
      status=1
      break
    fi
    sleep 0.01
  done
  kill -INT $pid 2>/dev/null || true
  ended=0
  wait $pid || ended=$?
  if [ $ended -ne 58 ]; then
    echo "$name: status $ended, expected 58"
    status=1
  fi
  if [ "$(ls | tr '\n' ' ')" != "T.SRC T.lst " ]; then
    echo "$name: left $(ls | tr '\n' ' ')"
    status=1
  fi
  if [ "$(head -c 24 T.lst | od -An -tx1)" != "$expected_head" ]; then
    echo "$name: T.lst begins $(head -c 24 T.lst | od -An -tx1)"
    status=1
  fi
}

# While the new file is written, one byte a write, so that the run lasts seconds: the old
# listing stays.
yes z | head -n 1000000 >T.SRC
printf "$old" >T.lst
VORLIST_SHORT=1 interrupt while_writing "$old"

# While the replace waits out a listing held open by another program (the first nine tries
# find it busy, the tenth succeeds), the interruption waits too: the new listing stands. The
# pauses between the tries take their time, as the interruption comes during them.
printf 'x\n' >T.SRC
printf "$old" >T.lst
faults=replace:1:busy
for n in 2 3 4 5 6 7 8 9; do
  faults=$faults,replace:$n:busy
done
VORLIST_PAUSE=real VORLIST_FAULT=$faults interrupt while_replacing '\r\n************************'

exit $status
