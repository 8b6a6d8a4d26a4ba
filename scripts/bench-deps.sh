#!/usr/bin/env bash
# Makes sure the peer file managers the comparison benchmark runs beside QUELT are
# installed (Debian's nnn, mc and lf).
exec "$(dirname "$0")/deps.sh" nnn mc lf
