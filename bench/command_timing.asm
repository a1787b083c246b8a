; The MSX side of bench/command_timing.sh: starts the V9958's block commands one at a time as
; a movie's stream would, and keeps the Z80 busy beside each one. bench/command_timing.tcl
; drives it: it writes the command's 15 register values into the immediate operands of the
; start sequence, sets `go` at the chosen moment of the field, times the command from the
; end of its command byte's OUT to the engine's end, and then sets `stop`.
;
; Assembled for 0x9000; tools/openmsx/test_cartridge.asm copies it there from the ROM (it is
; given to pasmo as test_player.bin). Before the Z80 runs it, the Tcl side sets `mode_r25`
; (0 for screen 8, 0x08 for screen 12: YJK) and `activity` (what the Z80 does beside the
; command, an index into activity_table).
;
; T-states below include the MSX's one wait state per opcode fetch; on a T9769 of subtype C
; every VDP port access takes one more (OUT (n),A 12 + 1, OUTI 18 + 1, OUT (C),E 14 + 1).

vram_data       equ 0x98
vdp_control     equ 0x99
vdp_indirect    equ 0x9B
stack_top       equ 0xF000
; Where the Z80's own writes go: page 0, line 212, below every rectangle of the bench (the
; rectangles use lines 0 to 211 of page 0 and 256 to 467 of page 1).
burst_address   equ 0xD400
burst_bank      equ burst_address >> 14
burst_length    equ 256
picture_bytes   equ 54272

                org 0x9000
                jp setup
go:             db 0
stop:           db 0
mode_r25:       db 0
activity:       db 0
; The number of times the Z80 found CE clear when it polls S#2 (activity 3).
polls_seen:     dw 0

; Writes A into VDP register B.
write_register: out (vdp_control),a
                ld a,b
                or 0x80
                out (vdp_control),a
                ret

; The VDP's write address to A:HL's 17 bits as bank A (register 14) and HL.
write_address:  ld b,14
                call write_register
                ld a,l
                out (vdp_control),a
                ld a,h
                and 0x3F
                or 0x40
                out (vdp_control),a
                ret

wait_retrace:   in a,(vdp_control)
                and 0x80
                jr z,wait_retrace
                ret

; 60 Hz and 212 lines first (C-BIOS leaves 50 Hz), then G7 with the display off while the
; source page is drawn, sprites off, no scroll, page 0 shown, status register 0.
vdp_setup:      db 9, 0x80
                db 0, 0x0E
                db 1, 0x00
                db 2, 0x1F
                db 7, 0x00
                db 8, 0x0A
                db 15, 0x00
                db 18, 0x00
                db 23, 0x00
                db 26, 0x00
                db 27, 0x00
vdp_setup_count equ ($ - vdp_setup) / 2

activity_table: dw activity_none, activity_outi, activity_oute, activity_poll

setup:          di
                ld sp,stack_top
                ld hl,vdp_setup
                ld c,vdp_setup_count
next_register:  ld b,(hl)
                inc hl
                ld a,(hl)
                inc hl
                call write_register
                dec c
                jr nz,next_register
                ld a,(mode_r25)
                ld b,25
                call write_register

                ; Page 0's lines 0 to 211 get a pattern, so that a copy can be checked.
                xor a
                ld hl,0
                call write_address
                ld de,0
draw_source:    ld a,e
                xor d
                add a,d
                out (vram_data),a
                inc de
                ld a,d
                cp picture_bytes >> 8
                jr nz,draw_source

                ; The data of the OUTI bursts.
                ld hl,burst_data
                ld b,0
fill_burst:     ld (hl),b
                inc hl
                djnz fill_burst

                ; The activity routine into the jump after the start sequence.
                ld a,(activity)
                add a,a
                ld e,a
                ld d,0
                ld hl,activity_table
                add hl,de
                ld a,(hl)
                inc hl
                ld h,(hl)
                ld l,a
                ld (activity_jump + 1),hl

                ; Display on; register 17 as the stream keeps it (port 0x9B reaches register
                ; 2); two retraces, the first field at 60 Hz may be the long one.
                ld a,0x82
                ld b,17
                call write_register
                ld a,0x40
                ld b,1
                call write_register
                in a,(vdp_control)
                call wait_retrace
                call wait_retrace

; Waits for the Tcl side's `go`, touching no VDP port.
ready:          ld a,(go)
                or a
                jr z,ready
                xor a
                ld (go),a
                ld (stop),a

; A command started as a stream starts it: register 17 = 32 with auto-increment by two
; control writes (21 T-states each), the 15 registers 32 to 46 through port 0x9B (21 each,
; the command byte last), and register 17 back to 0x82 by two control writes.
start_sequence: ld a,32
                out (vdp_control),a
                ld a,0x80 + 17
                out (vdp_control),a
command_values: rept 15
                ld a,0
                out (vdp_indirect),a
                endm
command_issued: ld a,0x82
                out (vdp_control),a
                ld a,0x80 + 17
                out (vdp_control),a
activity_jump:  jp activity_none

; Nothing beside the command: NOPs, so that the Tcl side sees the machine every 5 T-states,
; and a look at `stop` in RAM now and then.
activity_none:  rept 64
                nop
                endm
                ld a,(stop)
                or a
                jr z,activity_none
                jp ready

; Bursts of 256 OUTI to VRAM (19 T-states each on subtype C), each from burst_address.
activity_outi:  ld a,burst_bank
                ld hl,burst_address
                call write_address
                ld hl,burst_data
                ld c,vram_data
                rept burst_length
                outi
                endm
                ld a,(stop)
                or a
                jp z,activity_outi
                jp ready

; Bursts of 256 OUT (C),E to VRAM (15 T-states each on subtype C).
activity_oute:  ld a,burst_bank
                ld hl,burst_address
                call write_address
                ld c,vram_data
                ld e,0x5A
                rept burst_length
                out (c),e
                endm
                ld a,(stop)
                or a
                jp z,activity_oute
                jp ready

; The Z80 polls S#2 until CE clears, to check the Tcl side's end times: IN A,(n) 12 (+1),
; RRCA 5, JR C 13 (a poll every 31 T-states or 32 with a VDP wait).
activity_poll:  ld a,2
                ld b,15
                call write_register
poll_ce:        in a,(vdp_control)
                rrca
                jr c,poll_ce
poll_clear:     xor a
                ld b,15
                call write_register
                ld hl,(polls_seen)
                inc hl
                ld (polls_seen),hl
poll_wait:      ld a,(stop)
                or a
                jr z,poll_wait
                jp ready

burst_data:     ds burst_length
