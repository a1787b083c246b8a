# openMSX side of bench/command_timing.sh: times the V9958's HMMM, HMMV and YMMM in openMSX,
# each shape started at many points of the field, while the Z80 (bench/command_timing.asm)
# does one kind of work beside it. Run as
#   openmsx -machine <machine> -cart <cartridge> -script command_timing.tcl
# with QVN_SYMBOLS (pasmo's symbol file of the Z80 program), QVN_MODE (8 or 12),
# QVN_ACTIVITY (none, outi, oute or poll), QVN_STARTS (start points per shape), QVN_SHAPES
# (all or short) and QVN_LOG (the result) in the environment.
#
# Times come from openMSX itself, not from the Z80: the command's start is the breakpoint
# after the OUT that writes its command byte (the end of that instruction, as qvnplay counts
# time), its end the first Z80 instruction boundary at which S#2, read from here, shows CE
# clear (see qvn_watch_end). The activity `poll` has the Z80 poll S#2 as well, to check it.
#
# One line per command in QVN_LOG:
#   m <kind> <size> <ny> <activity> <mode> <line> <T> <begin> <write> <poll> <check> <seen>
# <line>: the VDP's line in its field at the command byte; <T>: T-states from the end of
# the command byte's OUT to the end; <begin>: from the end of that OUT to the probe's rise;
# <seen>: to the first read that found CE set (- when none did);
# <write>: from the port write (as openMSX times it) to the end of the OUT; <poll>: from the
# end to the Z80's first poll that saw CE clear, or -; <check>: ok, bad or - (unchecked).

set qvn_clock_hz 3579545.0
set qvn_field_cycles [expr {262 * 1368}]
set qvn_log [open $env(QVN_LOG) w]
set qvn_mode $env(QVN_MODE)
set qvn_activity $env(QVN_ACTIVITY)
set qvn_starts $env(QVN_STARTS)
set qvn_first_read 24
catch {set qvn_first_read $env(QVN_FIRST)}

proc qvn_symbols {path} {
  set file [open $path r]
  foreach line [split [read $file] "\n"] {
    if {[regexp {^(\S+)\s+EQU\s+([0-9A-Fa-f]+)H} $line -> name value]} {
      set ::qvn_sym($name) [expr {"0x$value" + 0}]
    }
  }
  close $file
}
qvn_symbols $env(QVN_SYMBOLS)

proc qvn_now {} { expr {[machine_info time] * $::qvn_clock_hz} }

# ---- The shapes: kind, width, ny and where the rectangles lie -------------------------------
# HMMM copies from page 0 (lines 0 up) to page 1 (lines 256 up), HMMV fills in page 1, YMMM
# moves page 0's lines to page 1 from DX to the right edge. The Z80 writes line 212.
set qvn_hm_shapes {{1 1} {4 4} {16 16} {32 32} {64 16} {16 64} {128 32} {256 8} {256 212}}
set qvn_ymmm_shapes {}
foreach dx {0 128 252} {
  foreach ny {1 16 64 212} { lappend qvn_ymmm_shapes [list $dx $ny] }
}
if {$env(QVN_SHAPES) eq "short"} {
  set qvn_hm_shapes {{1 1} {16 16} {256 8}}
  set qvn_ymmm_shapes {{0 16} {252 1}}
}
set qvn_jobs {}
foreach shape $qvn_hm_shapes {
  lassign $shape width ny
  lappend qvn_jobs [list HMMM $width $ny] [list HMMV $width $ny]
}
foreach shape $qvn_ymmm_shapes {
  lassign $shape dx ny
  lappend qvn_jobs [list YMMM $dx $ny]
}

# The 15 values of registers 32 to 46 for a job, and the rectangles a check compares:
# {source x, source y, destination x, destination y, width, rows}.
proc qvn_registers {job colour} {
  lassign $job kind size ny
  set sy 0
  set dy 256
  switch $kind {
    HMMM - HMMV {
      set width $size
      if {$width == 256} { set sx 0; set dx 0 } else { set sx 16; set dx 40 }
      set nx $width
      set command [expr {$kind eq "HMMM" ? 0xD0 : 0xC0}]
    }
    YMMM {
      set dx $size
      set sx $dx
      set width [expr {256 - $dx}]
      set nx 0
      set command 0xE0
    }
  }
  set ::qvn_rect [list $sx $sy $dx $dy $width $ny]
  list [expr {$sx & 255}] [expr {$sx >> 8}] [expr {$sy & 255}] [expr {$sy >> 8}] \
      [expr {$dx & 255}] [expr {$dx >> 8}] [expr {$dy & 255}] [expr {$dy >> 8}] \
      [expr {$nx & 255}] [expr {$nx >> 8}] [expr {$ny & 255}] [expr {$ny >> 8}] \
      $colour 0 $command
}

# ---- Checks: the destination as the command leaves it, and its border untouched -----------
proc qvn_row {x y length} { debug read_block VRAM [expr {$y * 256 + $x}] $length }

# The column right of the destination and the row below it, before the command.
proc qvn_border {} {
  lassign $::qvn_rect sx sy dx dy width ny
  set border {}
  if {$dx + $width < 256} {
    for {set row 0} {$row < $ny} {incr row} {
      append border [qvn_row [expr {$dx + $width}] [expr {$dy + $row}] 1]
    }
  }
  if {$dx > 0 && [lindex $::qvn_job 0] eq "YMMM"} {
    for {set row 0} {$row < $ny} {incr row} {
      append border [qvn_row [expr {$dx - 1}] [expr {$dy + $row}] 1]
    }
  }
  append border [qvn_row $dx [expr {$dy + $ny}] $width]
  return $border
}

proc qvn_check {} {
  lassign $::qvn_rect sx sy dx dy width ny
  if {[vdpreg 17] != 0x82} { return bad }
  if {[qvn_border] ne $::qvn_border_before} { return bad }
  set fill [binary format cu* [lrepeat $width $::qvn_colour]]
  for {set row 0} {$row < $ny} {incr row} {
    set got [qvn_row $dx [expr {$dy + $row}] $width]
    if {[lindex $::qvn_job 0] eq "HMMV"} {
      set want $fill
    } else {
      set want [qvn_row $sx [expr {$sy + $row}] $width]
    }
    if {$got ne $want} { return bad }
  }
  return ok
}

# ---- The runs ------------------------------------------------------------------------------
set qvn_job_index 0
set qvn_start_index 0
set qvn_count 0
set qvn_state idle

# The next start: registers into the start sequence, and `go` at the start point's moment of
# the field (start point k of n at k/n of the field, plus a few lines so that the points do
# not fall on the same cycle of a line), at least 8000 T-states from now so that the Z80 is
# back from its last burst.
proc qvn_next {} {
  if {$::qvn_job_index >= [llength $::qvn_jobs]} { qvn_finish; return }
  set ::qvn_job [lindex $::qvn_jobs $::qvn_job_index]
  set ::qvn_colour [expr {($::qvn_count * 37) % 255 + 1}]
  set values [qvn_registers $::qvn_job $::qvn_colour]
  set address [expr {$::qvn_sym(command_values) + 1}]
  foreach value $values {
    debug write memory $address $value
    incr address 4
  }
  set ::qvn_checking 1
  set target [expr {($::qvn_start_index * $::qvn_field_cycles) / $::qvn_starts
                    + ($::qvn_start_index * 7919) % 1368}]
  set cycle [machine_info VDP_cycle_in_frame]
  set wait [expr {($target - $cycle) % $::qvn_field_cycles}]
  while {$wait < 8000 * 6} { incr wait $::qvn_field_cycles }
  after time [expr {$wait / 6.0 / $::qvn_clock_hz}] qvn_go
}

proc qvn_go {} {
  if {$::qvn_checking} { set ::qvn_border_before [qvn_border] }
  set ::qvn_state started
  set ::qvn_poll -
  set ::qvn_begin -
  debug write memory $::qvn_sym(go) 1
}

proc qvn_written {} { set ::qvn_write_time [qvn_now] }

proc qvn_issued {} {
  set ::qvn_issue_time [qvn_now]
  set ::qvn_issue_line [machine_info VDP_line_in_frame]
  set ::qvn_state running
  set ::qvn_seen -
  set ::qvn_fell 0
  after time [expr {$::qvn_first_read / $::qvn_clock_hz}] qvn_watch_end
}

# The probe rises when the engine takes the command byte.
# Its fall (which openMSX may report a little late) tells that a command too short for the
# reads to have seen CE set is over.
proc qvn_probe {} {
  if {$::qvn_state eq "idle"} return
  if {[debug probe read VDP.commandExecuting]} {
    set ::qvn_begin_time [qvn_now]
  } else {
    set ::qvn_fell 1
  }
}

# The end: S#2 read from here (the read takes no access slot; it shows the engine as it is
# at this moment). CE is set only a little after the command byte (the engine's start, logged
# as <seen>), so the end is the first read with CE clear after one with CE set or after the
# probe's fall. Reads come
# at every instruction boundary of the Z80 (5 T-states apart for NOPs, 19 for OUTI, 15 for
# OUT (C),E) while at most two rows are left and in the command's first 256 T-states; before
# that, less often than a row takes (registers 42 and 43, NY, count the rows down). The end
# is then never before the engine's end and at most one instruction after it.
proc qvn_watch_end {} {
  if {$::qvn_state ne "running"} return
  set now [qvn_now]
  if {([debug read {VDP status regs} 2] & 1) == 0} {
    if {$::qvn_seen ne "-" || $::qvn_fell} {
      set ::qvn_end_time $now
      set ::qvn_state ended
      if {$::qvn_activity ne "poll"} qvn_record
      return
    }
  } elseif {$::qvn_seen eq "-"} {
    set ::qvn_seen [format %.0f [expr {$now - $::qvn_issue_time}]]
  }
  set rows [expr {[debug read {VDP regs} 42] + 256 * ([debug read {VDP regs} 43] & 3)}]
  set step 3
  if {$rows > 2 && $now - $::qvn_issue_time > 256} {
    set step [expr {6 * [lindex $::qvn_rect 4]}]
    if {$step > 512} { set step 512 }
  }
  after time [expr {$step / $::qvn_clock_hz}] qvn_watch_end
}

proc qvn_polled {} {
  if {$::qvn_state ne "ended"} return
  set ::qvn_poll [format %.0f [expr {[qvn_now] - $::qvn_end_time}]]
  qvn_record
}

# The check and the log 600 T-states after the end, once the engine's last write has surely
# reached the VRAM that the Tcl side reads.
proc qvn_record {} {
  after time [expr {600 / $::qvn_clock_hz}] qvn_conclude
}

proc qvn_conclude {} {
  set check -
  if {$::qvn_checking} { set check [qvn_check] }
  lassign $::qvn_job kind size ny
  set t [expr {$::qvn_end_time - $::qvn_issue_time}]
  set begin [expr {$::qvn_begin_time - $::qvn_issue_time}]
  set write [expr {$::qvn_issue_time - $::qvn_write_time}]
  puts $::qvn_log [format "m %s %d %d %s %s %d %.0f %.0f %.0f %s %s %s" $kind $size $ny \
      $::qvn_activity $::qvn_mode $::qvn_issue_line $t $begin $write $::qvn_poll $check \
      $::qvn_seen]
  flush $::qvn_log
  set ::qvn_state idle
  debug write memory $::qvn_sym(stop) 1
  incr ::qvn_count
  if {[incr ::qvn_start_index] >= $::qvn_starts} {
    set ::qvn_start_index 0
    incr ::qvn_job_index
  }
  qvn_next
}

proc qvn_finish {} {
  close $::qvn_log
  exit
}

# The Z80 program's settings, written when the cartridge has copied it to RAM.
proc qvn_setup {} {
  debug remove_bp $::qvn_setup_bp
  debug write memory $::qvn_sym(mode_r25) [expr {$::qvn_mode == 12 ? 0x08 : 0x00}]
  set index [lsearch {none outi oute poll} $::qvn_activity]
  debug write memory $::qvn_sym(activity) $index
  # The command byte is the last write of the start sequence to port 0x9B.
  debug set_watchpoint write_io 0x9B {} qvn_written
  debug set_bp $::qvn_sym(command_issued) {} qvn_issued
  debug set_bp $::qvn_sym(poll_clear) {} qvn_polled
  debug probe set_bp VDP.commandExecuting {} qvn_probe
  set ::qvn_ready_bp [debug set_bp $::qvn_sym(ready) {} qvn_ready]
}
# The first time the Z80 waits for `go`, the runs begin.
proc qvn_ready {} {
  debug remove_bp $::qvn_ready_bp
  qvn_next
}
set qvn_setup_bp [debug set_bp $qvn_sym(setup) {} qvn_setup]
# A safety limit in emulated time.
after time 600 { puts stderr "command_timing: time limit"; qvn_finish }

set throttle off
set renderer none
set too_fast_vram_access real
set cmdtiming real
