; A 16 KiB cartridge ROM that C-BIOS starts: it copies the test player (test_player.bin,
; assembled for 0x9000) into RAM and runs it there, since the player switches page 1 away
; from this ROM to the window's slot.

player_address  equ 0x9000

                org 0x4000
                db "AB"
                dw start
                ds 12

start:          di
                ; Page 2 to the RAM of page 3: primary slot and, for an expanded slot, the
                ; secondary one (its register at 0xFFFF reads back inverted).
                in a,(0xA8)
                call page2_as_page3
                out (0xA8),a
                ld a,(0xFFFF)
                cpl
                call page2_as_page3
                ld (0xFFFF),a

                ld hl,player
                ld de,player_address
                ld bc,player_end - player
                ldir
                jp player_address

; A is a slot select register: bits 5-4 (page 2) take the value of bits 7-6 (page 3).
page2_as_page3: ld b,a
                and 0xC0
                rrca
                rrca
                ld c,a
                ld a,b
                and 0xCF
                or c
                ret

player:         incbin "test_player.bin"
player_end:
                ds 0x8000 - $, 0xFF
