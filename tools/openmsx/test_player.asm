; The MSX side of the openMSX check: a player for a movie file that the test harness feeds
; through the cartridge's read window (RAM in slot 2 at 0x4000-0x7FFF, each read answered
; by the next byte of the file). It loads the header and the first picture, sets the VDP up
; as the stream expects, and runs the stream, whose routines sit at the addresses the movie
; jumps to. Assembled to run at 0x9000; the cartridge (test_cartridge.asm) copies it there.
;
; Every T-state count below is the Z80's documented count plus the MSX's one wait state per
; opcode fetch (M1): NOP 5, LD HL,nn 11, JP (HL) 5, LD A,(HL) 8, OUT (n),A 12, RET 11,
; LD A,I 11. No routine touches a VDP port, so the times are the same on every machine
; whatever waits its VDP ports add.

window          equ 0x4000
stack_top       equ 0xF000
header_buffer   equ 0xA000
setup_routine   equ header_buffer + 256
header_bytes    equ 512
picture_bytes   equ 54272
vram_data       equ 0x98
vdp_control     equ 0x99
pcm_data        equ 0xA4
pcm_control     equ 0xA5
slot_select     equ 0xA8
; page 1 (0x4000-0x7FFF) in primary slot 2, where the window lies
window_slot_bits equ 0x08
page1_slot_mask equ 0xF3
; Register 9: 212 lines (bit 7) at 60 Hz; assembled with fifty_hz defined (pasmo --equ
; fifty_hz), the player sets bit 1 too and runs the VDP at 50 Hz, as a European V9958 machine
; does.
                if defined fifty_hz
vdp_register_9  equ 0x82
                else
vdp_register_9  equ 0x80
                endif

                org 0x9000

                jp load_movie

; 0x9003: the movie is over. The harness stops the machine here.
movie_end:      jr movie_end

; Writes A into VDP register B.
write_register: out (vdp_control),a
                ld a,b
                or 0x80
                out (vdp_control),a
                ret

; Sets the VDP's write address to the start of the 16 KiB bank A (register 14).
vram_bank:      ld b,14
                call write_register
                xor a
                out (vdp_control),a
                ld a,0x40
                out (vdp_control),a
                ret

; Waits for the start of a vertical retrace: S#0 bit 7 is set there and cleared when read.
wait_retrace:   in a,(vdp_control)
                and 0x80
                jr z,wait_retrace
                ret

; The VDP registers before the picture, as register number and value: the rate and 212 lines
; first (C-BIOS leaves 50 Hz, and the field after a switch is longer), then screen 8
; (G7) with the display and interrupts off, sprites off, no scroll, border 0, register 25
; clear (the header's routine switches YJK on for screen 12), page 0 shown, status
; register 0 for the retrace polls.
vdp_setup:      db 9, vdp_register_9
                db 0, 0x0E
                db 1, 0x00
                db 2, 0x1F
                db 7, 0x00
                db 8, 0x0A
                db 14, 0x00
                db 15, 0x00
                db 18, 0x00
                db 23, 0x00
                db 25, 0x00
                db 26, 0x00
                db 27, 0x00
vdp_setup_count equ ($ - vdp_setup) / 2

load_movie:     di
                ld sp,stack_top
                in a,(slot_select)
                and page1_slot_mask
                or window_slot_bits
                out (slot_select),a

                ld hl,vdp_setup
                ld c,vdp_setup_count
next_register:  ld b,(hl)
                inc hl
                ld a,(hl)
                inc hl
                call write_register
                dec c
                jr nz,next_register

                ; The header through the window into RAM, and its mode set-up routine.
                ld hl,window
                ld de,header_buffer
                ld bc,header_bytes
                ldir
                call setup_routine

                ; The first picture into page 0; the display is off, so no write is lost.
                xor a
                call vram_bank
                ld hl,window
                ld de,picture_bytes
copy_picture:   ld a,(hl)
                out (vram_data),a
                dec de
                ld a,d
                or e
                jr nz,copy_picture

                ; Page 1 (0x10000-0x1D3FF) cleared.
                ld a,4
                call vram_bank
                ld de,picture_bytes
clear_page:     xor a
                out (vram_data),a
                dec de
                ld a,d
                or e
                jr nz,clear_page

                ; Port 0x9B reaches register 2 without auto-increment; display on.
                ld a,0x82
                ld b,17
                call write_register
                ld a,0x40
                ld b,1
                call write_register

                ; The PCM takes the values written to its data port.
                ld a,3
                out (pcm_control),a

                ; Two retraces: the first field after a switch of the rate may be longer.
                in a,(vdp_control)
                call wait_retrace
                call wait_retrace

                ld c,vram_data
                ld hl,window
                jp (hl)

; 0x9400: plain sector tail, 151 T-states with the jump back: go on with the next sector.
                ds 0x9400 - $
plain_tail:     ld hl,window            ; 11
                rept 27                 ; 135
                nop
                endm
                jp (hl)                 ; 5

; 0x9500: sample tail, 171 T-states with the jump back: the sector's last byte to the PCM
; at once, then the next sector.
                ds 0x9500 - $
sample_tail:    ld a,(hl)               ; 8
                out (pcm_data),a        ; 12
                ld hl,window            ; 11
                rept 27                 ; 135
                nop
                endm
                jp (hl)                 ; 5

; 0x9580: delay, 171 T-states from entry to the end of the RET.
                ds 0x9580 - $
delay:          rept 32                 ; 160
                nop
                endm
                ret                     ; 11

; 0x9600: frame end, 42 T-states with the jump back into the window.
                ds 0x9600 - $
frame_end:      ld a,i                  ; 11
                nop                     ; 5
                nop                     ; 5
                nop                     ; 5
                ld hl,window            ; 11
                jp (hl)                 ; 5
