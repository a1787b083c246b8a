# openMSX script of bench/yjk_blue.sh: shows the first picture of a movie file on the C-BIOS
# MSX2+ and takes a raw screenshot of it, with the emulator's picture effects off (gamma 1.0,
# no scanlines, blur, glow or noise, the colour matrix at identity).
#
#   QVN_PICTURE=movie.QVN QVN_YJK=1 QVN_SHOT=shot.png \
#     openmsx -machine C-BIOS_MSX2+ -script bench/yjk_blue_openmsx.tcl
#
# QVN_YJK=1 shows it in screen 12, 0 in screen 8. The picture lies at file offset 512, 54272
# bytes in VRAM order (byte y * 256 + x is column x of row y).

set picture_file $::env(QVN_PICTURE)
set picture_yjk $::env(QVN_YJK)
set shot_file $::env(QVN_SHOT)

set gamma 1.0
set scanline 0
set blur 0
set glow 0
set noise 0
set deinterlace off
set color_matrix {{1 0 0} {0 1 0} {0 0 1}}
set throttle off

proc qvn_show_picture {} {
  global picture_file picture_yjk
  # DI; HALT in RAM, and the Z80 sent there: the BIOS touches the VDP no more.
  debug write memory 0xC000 0xF3
  debug write memory 0xC001 0x76
  reg pc 0xC000
  # Display off while the page is written; graphic 7 (M5-M3 set), sprites off, 64K VRAM,
  # 212 lines at 60 Hz, page 0 shown, no scroll or adjust; YJK without attributes for
  # screen 12, plain GRB 3-3-2 for screen 8.
  vdpreg 1 0x00
  vdpreg 0 0x0E
  vdpreg 8 0x0A
  vdpreg 9 0x80
  vdpreg 2 0x1F
  vdpreg 23 0
  vdpreg 18 0
  vdpreg 25 [expr {$picture_yjk ? 0x08 : 0x00}]
  set f [open $picture_file rb]
  seek $f 512
  set data [read $f 54272]
  close $f
  # In screen 8 and 12 the VRAM is interleaved: logical address A lies at physical
  # (A >> 1) | ((A & 1) << 16), so the even bytes go into the lower 64K, the odd ones above.
  binary scan $data cu* bytes
  set even {}
  set odd {}
  set i 0
  foreach b $bytes {
    if {$i & 1} { lappend odd $b } else { lappend even $b }
    incr i
  }
  debug write_block VRAM 0 [binary format cu* $even]
  debug write_block VRAM 0x10000 [binary format cu* $odd]
  vdpreg 1 0x40
  # A screenshot is the last picture drawn: throttled, the drawing keeps up with the time.
  after time 0.2 { set ::throttle on; after time 0.2 qvn_take_shot }
}

proc qvn_take_shot {} {
  global shot_file
  screenshot -raw $shot_file
  after time 0.05 exit
}

after time 3 qvn_show_picture
