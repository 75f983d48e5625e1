#!/bin/sh
# Stands in for the x64 driver installer of the sample delivery.
echo "Driver Install (x64): nothing to install on Linux, the board's USB bridge needs no driver."
echo "  arguments: $*"
sleep 3
