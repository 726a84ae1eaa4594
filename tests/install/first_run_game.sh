#!/bin/sh
# A game for KELVORA_GAME that records where it was started and with what, in GAME_LOG.
printf '%s\n' "$PWD" "$@" >>"$GAME_LOG"
