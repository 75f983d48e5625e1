#!/bin/sh
# Stands in for the application's setup program of the sample delivery.
echo "App. Install: the setup program of the sample delivery ran."
echo "  arguments: $*"
sleep 3
