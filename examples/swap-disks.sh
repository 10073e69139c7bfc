#!/bin/sh
# SPDX-License-Identifier: MIT
# swap-disks OUT IN DRIVE: takes disk OUT offline, then puts disk IN
# online in DRIVE, and lists the disks. A disk is a group number or a
# group's name. Run it where DISKS.DAT is, with RA set as for varnel;
# it waits up to a minute while someone has varnel open there.
set -e
if [ $# -ne 3 ]; then
  echo "usage: swap-disks OUT IN DRIVE" >&2
  exit 2
fi
varnel dismount "$1" --wait 60
varnel mount "$2" --drive "$3" --wait 60
varnel disks
