#!/bin/sh
# The mailer's batch cycle of a node: toss what came in, then send what the
# toss and the local users wrote. binkd runs it after every session that
# brought mail, cron every few minutes; "zarvo-cycle.sh nightly" first
# maintains the message bases.
: "${ZARVO:=/home/sysop/fido/}"    # the node's configuration directory
export ZARVO
umask 007    # what the programs make, the mailer's group may change too
# Toss also tosses and deletes the packets of the directory it starts in:
# the programs run in the node's directory, whatever the mailer's is.
cd "$ZARVO" || exit 4

# One command; any exit code but 0 and 50 (done, the Hudson working copy
# merged at the next run) ends the cycle with that code.
run() {
    "$@"
    code=$?
    case $code in
        0 | 50) ;;
        *) echo "$*: exit code $code, see the log" >&2; exit "$code" ;;
    esac
}

if [ "$1" = nightly ]; then
    run MUDREY2 AddNew /A          # areas for the tags Toss did not know, AutoExport
    run ZARVO2 Toss /B             # their messages off the bad board
    run MUDREY2 Maint /D /N /P /B  # a node with JAM areas only: MUDREY2 Maint /J /D
    run MUDREY2 Sort
fi
run ZARVO2 Toss
run ZARVO2 Scan
run ZARVO2 Pack
