# The openMSX side of the check: feeds a movie file through the cartridge window that the
# test player reads, and logs what the machine does with it. Run by tools/test-openmsx.sh as
#   openmsx -machine <family machine> -cart test_cartridge.rom -script harness.tcl
# with QVN_MOVIE (the movie file), QVN_LOG (the text log) and QVN_VRAM (the pictures) in the
# environment. Every name of ours starts with qvn_: openMSX keeps its settings as Tcl globals.
#
# The log has one line per event, times in T-states from the read of the first stream byte:
#   s <time> <value> <reads>    a write to the PCM port 0xA4
#   f <time> <value> <reads>    a page flip (a write to 0x9B that reaches register 2); its
#                               page's 54272 bytes go to QVN_VRAM
#   v <time> <frame> <cycle> <S#2>
#                               where the VDP is in its own fields: its field count, VDP cycle
#                               (6 a T-state) in the field and status register 2 (bit 6, VR,
#                               set in the vertical blanking), at the start and at each flip
#   g <register> <value>        a VDP register at the first stream byte
#   r <routine> <T-states>      the time spent in a player routine, entry to the next stream byte
#   e <time> <reads>            the stream reached the movie end routine at 0x9003
#   t <time> <reads>            the safety limit ran out before the end
# <reads> is the number of window reads so far: the file offset of the next byte. QVN_VRAM
# begins with both pages as the stream found them (page 0, then page 1).

set qvn_clock_hz 3579545
set qvn_stream_offset 54784
set qvn_picture_bytes 54272
set qvn_window_start 0x4000
set qvn_window_last 0x7FFF

proc qvn_read_file {path} {
  set file [open $path rb]
  set data [read $file]
  close $file
  binary scan $data cu* bytes
  return $bytes
}

if {[catch {qvn_read_file $env(QVN_MOVIE)} qvn_bytes]} {
  puts stderr "harness: $qvn_bytes"
  exit 1
  return
}
set qvn_size [llength $qvn_bytes]
# Past the end the window gives 0xFF (RST 38h), which leaves the stream: the safety limit
# or the end check then reports it.
lappend qvn_bytes {*}[lrepeat 16 255]
set qvn_pos 0
set qvn_finished 0
set qvn_limit ""
set qvn_watchpoints {}
set qvn_t0 0.0
set qvn_log [open $env(QVN_LOG) w]
set qvn_vram [open $env(QVN_VRAM) wb]

proc qvn_now {} {
  expr {round([machine_info time] * $::qvn_clock_hz - $::qvn_t0)}
}

# The window: every read, opcode fetch or data, gets the next byte written where it reads.
# During the load the callback also watches for the first stream byte, whose read is time 0.
proc qvn_read {} {
  debug write memory $::wp_last_address [lindex $::qvn_bytes $::qvn_pos]
  if {[incr ::qvn_pos] == $::qvn_stream_offset} {
    proc qvn_read {} {
      set ::qvn_t0 [expr {[machine_info time] * $::qvn_clock_hz}]
      qvn_log_field
      foreach register {0 1 2 8 9 17 25} { puts $::qvn_log "g $register [vdpreg $register]" }
      qvn_save_page 0
      qvn_save_page 0x10000
      debug write memory $::wp_last_address [lindex $::qvn_bytes $::qvn_pos]
      incr ::qvn_pos
      proc qvn_read {} {
        debug write memory $::wp_last_address [lindex $::qvn_bytes $::qvn_pos]
        incr ::qvn_pos
      }
    }
  }
}

proc qvn_sample {} {
  puts $::qvn_log "s [qvn_now] $::wp_last_value $::qvn_pos"
}

# The status registers' debuggable reads S#2 as the chip has it, without a read's effects.
proc qvn_log_field {} {
  set status [debug read "VDP status regs" 2]
  puts $::qvn_log \
      "v [qvn_now] [machine_info VDP_frame_count] [machine_info VDP_cycle_in_frame] $status"
}

# The VRAM debuggable reads through the chip's present mode, so in screen 8 and 12 it gives
# the logical addresses (the chip itself keeps even and odd bytes in its two 64 KiB halves).
proc qvn_save_page {base} {
  puts -nonewline $::qvn_vram [debug read_block VRAM $base $::qvn_picture_bytes]
}

# Port 0x9B writes the register that register 17 names; a stream that starts a block command
# aims it at registers 32 to 46 first, and only a write to register 2 flips the page. The
# watchpoint runs after the write, when register 17 has already stepped on if its
# auto-increment is on (bit 7 clear): the register written is then the one before it.
proc qvn_register_written {} {
  set pointer [vdpreg 17]
  if {$pointer & 0x80} { return [expr {$pointer & 0x3F}] }
  return [expr {($pointer - 1) & 0x3F}]
}

proc qvn_flip {} {
  if {[qvn_register_written] != 2} return
  set value $::wp_last_value
  puts $::qvn_log "f [qvn_now] $value $::qvn_pos"
  qvn_log_field
  qvn_save_page [expr {($value & 0x20) ? 0x10000 : 0}]
}

# Routine times: the entry is the breakpoint at the routine, the exit the breakpoint where
# the stream goes on (the window start after a tail or a frame end, the return address
# after the delay).
set qvn_routine_entry 0
set qvn_routine_name ""
proc qvn_enter {name} {
  set ::qvn_routine_entry [qvn_now]
  set ::qvn_routine_name $name
}
proc qvn_back {} {
  if {$::qvn_routine_name eq "" || $::qvn_finished} return
  puts $::qvn_log "r $::qvn_routine_name [expr {[qvn_now] - $::qvn_routine_entry}]"
  set ::qvn_routine_name ""
}
proc qvn_enter_delay {} {
  qvn_enter 9580
  set sp [reg sp]
  set back [expr {[peek $sp] | ([peek [expr {$sp + 1}]] << 8)}]
  set ::qvn_delay_bp [debug set_bp $back {} {qvn_delay_back}]
}
proc qvn_delay_back {} {
  qvn_back
  debug remove_bp $::qvn_delay_bp
}

# openMSX quits after the present instruction; nothing may log after the files are closed.
proc qvn_finish {kind} {
  if {$::qvn_finished} return
  set ::qvn_finished 1
  after cancel $::qvn_limit
  foreach watchpoint $::qvn_watchpoints { debug remove_watchpoint $watchpoint }
  puts $::qvn_log "$kind [qvn_now] $::qvn_pos"
  close $::qvn_log
  close $::qvn_vram
  exit
}

# C-BIOS reads page 1 of every slot while it looks for cartridges, and runs the cartridge
# from there: the window and the ports are watched from the player's start at 0x9000 on.
proc qvn_watch {} {
  debug remove_bp $::qvn_start_bp
  lappend ::qvn_watchpoints \
      [debug set_watchpoint read_mem [list $::qvn_window_start $::qvn_window_last] {} qvn_read] \
      [debug set_watchpoint write_io 0xA4 {} qvn_sample] \
      [debug set_watchpoint write_io 0x9B {} qvn_flip]
  # A safety limit in emulated time, should the stream lose its way: a second for the load,
  # then 80 T-states for every byte of the file (no item of the stream takes more than 63).
  set ::qvn_limit [after time [expr {1.0 + 80.0 * $::qvn_size / $::qvn_clock_hz}] {qvn_finish t}]
}
set qvn_start_bp [debug set_bp 0x9000 {} qvn_watch]
debug set_bp 0x9400 {} {qvn_enter 9400}
debug set_bp 0x9500 {} {qvn_enter 9500}
debug set_bp 0x9580 {} qvn_enter_delay
debug set_bp 0x9600 {} {qvn_enter 9600}
debug set_bp $qvn_window_start {} qvn_back
debug set_bp 0x9003 {} {qvn_finish e}

# Reverse keeps snapshots of the whole run, about 60 MB an emulated second: a minute of
# movie would take gigabytes. Without it a run stays at about 70 MB.
set auto_enable_reverse off
reverse stop
set throttle off
set renderer none
set too_fast_vram_access real
set cmdtiming real
