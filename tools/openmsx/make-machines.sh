#!/bin/sh
# Writes the openMSX machines of the project's openMSX runs into the folder $1: qvn_C.xml and
# qvn_none.xml, each openMSX's C-BIOS MSX2+ with 16 KiB of RAM in slot 2 at 0x4000 (the test
# player's read window), the turboR PCM at 0xA4 and an MSX-ENGINE (T9769) of subtype C, or
# none (whose Z80 runs VDP accesses one T-state faster).
#
# Every T9769, whatever its subtype, adds one wait cycle to a VDP access on the real machines
# (openMSX issue #989, measured on them; openMSX corrected its emulation in February 2026).
# Debian's openMSX 18.0 still gives subtypes A and B two, which no real machine does, so the
# subtype C machine stands for every MSX-ENGINE family: FS-A1WX and FS-A1FX (B), the Sanyo
# machines (A), FS-A1WSX and the turboR (C).
set -eu
out=$1
base=/usr/share/openmsx/machines/C-BIOS_MSX2+.xml
mkdir -p "$out"
for family in C none; do
  engine=""
  [ "$family" != none ] && engine="    <T9769 id=\"T9769\"><subtype>$family</subtype></T9769>"
  # The ROM files by their full names, since the description now lives elsewhere.
  awk -v engine="$engine" -v roms="${base%.xml}/roms/" '
    /<primary external="true" slot="2"\/>/ {
      print "    <primary slot=\"2\">"
      print "      <RAM id=\"Window\">"
      print "        <mem base=\"0x4000\" size=\"0x4000\"/>"
      print "      </RAM>"
      print "    </primary>"
      next
    }
    /<\/devices>/ {
      print "    <TurboRPCM id=\"PCM\">"
      print "      <io base=\"0xA4\" num=\"2\"/>"
      print "      <sound><volume>21000</volume></sound>"
      print "    </TurboRPCM>"
      if (engine != "") print engine
    }
    { sub(/<filename>/, "<filename>" roms); print }' "$base" \
    >"$out/qvn_$family.xml"
done
