; play.com: plays a song on the FM chip (an AdLib or a Sound Blaster at
; 388h) until it ends or a key is pressed. The build makes it from the demo
; song's NASM listing and the player routine:
;
;   cmf2inc --syntax=nasm --clock demo.cmf demo.inc
;   nasm -f bin -w+all -I PLAYER_FOLDER/ -o play.com play.asm
;
; Another song: -DSONG="song.inc" names its listing, and -DPREFIX=Song_ the
; prefix it was made with (cmf2inc -p Song_); the listing must be made with
; --syntax=nasm and --clock. A listing made with --rhythm, --loop or
; --voices is played with its drums, its loop and its voices when NASM is
; told so: -DRHYTHM, -DLOOP, -DVOICES. With -DLOOP the song plays on from
; its loop point each time it ends, until a key is pressed.
;
; The timer (channel 0 of the PIT, 1,193,182 Hz) ticks at the song's clock,
; or at the smallest multiple of it that is at least 19 Hz, since the PIT
; cannot tick slower than 18.2 Hz; every 6 ticks of the song is a step. The
; BIOS's own timer handler still runs at its 18.2 Hz: the handler counts
; the PIT's input cycles and passes a tick on to it each time they make
; 65,536.

        cpu 8086
        org 100h

%ifndef SONG
%define SONG "demo.inc"
%endif
%ifndef PREFIX
%define PREFIX CMF_
%endif

; The song first, so that its clock is known where the timer needs it; its
; data goes after the code.
        section .data
%include SONG
        section .text

; NASM's preprocessor cannot ask whether the listing defined a symbol, so
; the first use of each says what defines it. "symbol `CMF_TicksPerSecond'
; not defined" here: make the listing with --clock (and -DPREFIX=... the
; prefix it was made with). That is the only error: SONG_CLOCK then keeps
; its 1, so that nothing below divides by zero. A listing in MASM syntax,
; cmf2inc's default, stops NASM at its first line with "parser: instruction
; expected": make it with --syntax=nasm.
%assign SONG_CLOCK 1
%assign SONG_CLOCK %[PREFIX]TicksPerSecond
%if SONG_CLOCK < 1
%fatal "the song's clock is 0 ticks a second: it cannot be played"
%endif

TIMER_MULTIPLE  equ (19 + SONG_CLOCK - 1) / SONG_CLOCK
TIMER_RATE      equ SONG_CLOCK * TIMER_MULTIPLE   ; ticks a second
PIT_DIVISOR     equ (1193182 + TIMER_RATE / 2) / TIMER_RATE
TICKS_PER_STEP  equ 6 * TIMER_MULTIPLE

start:
        mov dx, banner
        mov ah, 09h
        int 21h
        mov si, %[PREFIX]Offsets
        mov di, %[PREFIX]Instruments
        mov cx, %[PREFIX]NInstruments
        ; Each extension's symbol, named where it is asked for: "symbol
        ; `CMF_Rhythm' not defined" here says the listing was made without
        ; --rhythm (and so on).
%ifdef RHYTHM
        mov bx, %[PREFIX]Rhythm
%else
        xor bx, bx
%endif
%ifdef VOICES
        mov dx, %[PREFIX]Voices
%else
        mov dx, 1FFh
%endif
%ifdef LOOP
%assign SONG_LOOP_STEP %[PREFIX]LoopStep
        mov al, 1
        call CMF_PlayRepeat
%else
        xor al, al
%endif
        call CMF_PlayInitExt
        ; Take over INT 08h, then speed the timer up.
        mov ax, 3508h
        int 21h
        mov [old_timer], bx
        mov [old_timer + 2], es
        mov dx, timer
        mov ax, 2508h
        int 21h
        cli
        mov ax, PIT_DIVISOR
        call set_timer
        sti
.wait:  cmp byte [song_over], 0
        jne .done
        mov ah, 01h             ; a key?
        int 16h
        jz .wait
        mov ah, 00h             ; take it
        int 16h
.done:  ; The BIOS's rate (divisor 0: 65,536) and handler back, then
        ; silence.
        cli
        xor ax, ax
        call set_timer
        sti
        push ds
        lds dx, [old_timer]
        mov ax, 2508h
        int 21h
        pop ds
        call CMF_PlayStop
        mov ax, 4C00h
        int 21h

; Channel 0 of the PIT to divisor AX, mode 3, as the BIOS sets it.
set_timer:
        push ax
        mov al, 36h
        out 43h, al
        pop ax
        out 40h, al
        mov al, ah
        out 40h, al
        ret

; INT 08h: a step every TICKS_PER_STEP ticks, the first one at once.
timer:
        push ax
        dec byte [cs:countdown]
        jnz .bios
        mov byte [cs:countdown], TICKS_PER_STEP
        call CMF_PlayStep
        jnc .bios
        mov byte [cs:song_over], 1
.bios:  add word [cs:bios_cycles], PIT_DIVISOR
        jc .chain
        mov al, 20h             ; end of interrupt
        out 20h, al
        pop ax
        iret
.chain: pop ax                  ; the BIOS handler ends the interrupt
        jmp far [cs:old_timer]

banner:         db "Playing; press a key to stop.", 13, 10, "$"
old_timer:      dd 0
bios_cycles:    dw 0            ; PIT input cycles, modulo 65,536
countdown:      db 1            ; ticks until the next step
song_over:      db 0

%include "cmfplay.asm"
