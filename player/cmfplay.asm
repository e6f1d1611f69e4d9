; cmfplay.asm: plays a cmf2inc listing on an OPL2 (or an OPL3 in its OPL2
; mode), one step of the score a call. NASM, 8086 instructions, real mode.
;
;   CMF_PlayInit  DS:SI = the listing's PREFIXOffsets, DS:DI = its
;                 PREFIXInstruments, CX = PREFIXNInstruments. Resets the chip
;                 and loads instrument v into voice v for every v < CX.
;   CMF_PlayStep  plays the next step. Carry set and AX = FFFFh once the
;                 song has ended; carry clear and AX = 0 before.
;   CMF_PlayStop  silences every voice, as the end does. To play again,
;                 call CMF_PlayInit.
;
; Call CMF_PlayStep PREFIXTicksPerSecond / 6 times a second. The three
; preserve every register but AX and the flags, clear the direction flag,
; and take at most 30 bytes of stack below their return address. They call
; no DOS or BIOS function and reach the song only through the segment and
; offsets CMF_PlayInit is given (the song's data must stay where it is
; while it plays); their own state is CMF_PlayState, in the routine's own
; segment, reached through CS. They are not reentrant: a step must not
; interrupt another call.
;
; Each write is the one of the project's reference player, in its order:
; see "Writing a player" in README.md. The code is one block of
; CMF_PlayCodeSize bytes followed by the state, CMF_PlayStateSize bytes.
;
; %include it where execution does not fall into it, or assemble it on its
; own (-f obj: segment _TEXT, class CODE; -f elf32: the current section).
; Define CMF_FAR (nasm -DCMF_FAR) for callers that call it far: it then
; returns with RETF.

        cpu 8086
        bits 16

; The chip's ports, and the delays the original sound cards need after each
; write to them, counted in reads of the status port.
%ifndef CMF_OPL_PORT
%define CMF_OPL_PORT 388h
%endif
CMF_OPL_BASE     equ CMF_OPL_PORT  ; index (write) and status (read) port
CMF_OPL_DATA     equ CMF_OPL_BASE + 1
CMF_INDEX_DELAY  equ 6             ; about 3.3 microseconds
CMF_DATA_DELAY   equ 35            ; about 23 microseconds

%ifidn __OUTPUT_FORMAT__, obj
        segment _TEXT public class=CODE use16
%endif
%ifnidn __OUTPUT_FORMAT__, bin
        global CMF_PlayInit, CMF_PlayStep, CMF_PlayStop
%endif

%ifdef CMF_FAR
%define cmf_return retf
%else
%define cmf_return ret
%endif

cmf_code:

CMF_PlayInit:
        call cmf_save
        ; A fresh state: every voice keyed off, no carrier level, no block
        ; done yet, the song not ended.
        push cs
        pop es
        mov bp, di
        mov dx, cx
        mov di, cmf_state
        mov cx, CMF_PlayStateSize
        xor ax, ax
        rep stosb
        mov [cs:cmf_segment], ds
        mov [cs:cmf_instruments], bp
        mov [cs:cmf_count], dx
        ; Each block's line: in use (a 0 is done from the start), start,
        ; restart (not used).
        xor bx, bx
.block: lodsw
        cmp ax, 1
        sbb ax, ax
        mov [cs:cmf_done + bx], ax
        lodsw
        mov [cs:cmf_position + bx], ax
        inc si
        inc si
        inc bx
        inc bx
        cmp bx, 2 * 4
        jne .block
        ; The chip's reset: 0 into 01h to F5h, then waveform selection on.
        mov ax, 0001h
.reset: call cmf_write
        inc ax
        cmp al, 0F6h
        jne .reset
        mov ax, 2001h
        call cmf_write
        ; Voice v starts out with instrument v.
        xor bx, bx
.load:  cmp bx, [cs:cmf_count]
        jae cmf_restore
        mov al, bl
        call cmf_load
        inc bx
        cmp bl, 9
        jne .load
        jmp cmf_restore

CMF_PlayStep:
        call cmf_save
        mov ds, [cs:cmf_segment]
        cmp byte [cs:cmf_ended], 0
        jne .ended
        xor di, di              ; the block, times two
.block: cmp word [cs:cmf_done + di], 0
        jne .next
        mov ax, [cs:cmf_wait + di]
        test ax, ax
        jz .read
        dec ax
        mov [cs:cmf_wait + di], ax
        jnz .next
.read:  mov si, [cs:cmf_position + di]
        call cmf_read_block
        mov [cs:cmf_position + di], si
.next:  inc di
        inc di
        cmp di, 2 * 4
        jne .block
        ; The step that finds every block done silences every voice.
        mov ax, [cs:cmf_done]
        and ax, [cs:cmf_done + 2]
        and ax, [cs:cmf_done + 4]
        and ax, [cs:cmf_done + 6]
        jz .playing
        call cmf_silence_all
        mov byte [cs:cmf_ended], 1
.ended: stc
.playing:
        sbb ax, ax
        jmp cmf_restore

CMF_PlayStop:
        call cmf_save
        call cmf_silence_all
        jmp cmf_restore

; Saves every register but AX under the caller's return address, and
; clears the direction flag.
cmf_save:
        pop ax
        push bx
        push cx
        push dx
        push si
        push di
        push bp
        push ds
        push es
        cld
        jmp ax

; The way out of the three routines: the registers back, flags kept.
cmf_restore:
        pop es
        pop ds
        pop bp
        pop di
        pop si
        pop dx
        pop cx
        pop bx
        cmf_return

; Reads the codes of block DI/2 from DS:SI up to the next wait or the end.
cmf_read_block:
        lodsb
        cmp al, 90h
        jb .voice_event
        cmp al, 0D0h
        jb .release
        cmp al, 0F0h
        jae .end
        ; Dn waits n+1 steps, En xx n*256+xx+1.
        mov ah, al
        and ax, 0F00Fh
        cmp ah, 0D0h
        mov ah, 0
        je .wait
        mov ah, al
        lodsb
.wait:  inc ax
        mov [cs:cmf_wait + di], ax
        ret
.end:   mov word [cs:cmf_done + di], 1
        ret
        ; 90h to 98h key voice 0 to 8 off; 99h to CFh do nothing.
.release:
        sub al, 90h
        cmp al, 9
        jae cmf_read_block
        cbw
        xchg bx, ax
        call cmf_key_off
        jmp cmf_read_block
.voice_event:
        mov bl, al
        mov cl, 4
        shr bl, cl
        xor bh, bh              ; BX = the voice
        and al, 0Fh             ; the selector
        push ax
        call cmf_key_off
        pop ax
        ; Selector p loads program p-1 when the song has it.
        dec al
        js .note
        cbw
        cmp ax, [cs:cmf_count]
        jae .note
        push si
        call cmf_load
        pop si
.note:  lodsb
        mov dh, al              ; bit 7: a volume byte follows
        ; Block n div 12 - 1, F-number T[n mod 12], folded into the chip's
        ; blocks 0 to 7.
        and al, 7Fh
        cbw
        mov cl, 12
        div cl
        mov cl, ah
        xor ch, ch
        mov bp, cx
        shl bp, 1
        mov cx, [cs:cmf_fnumbers + bp]
        sub al, 1
        jae .above
        shr cx, 1
        xor al, al
        jmp .pitch
.above: cmp al, 7
        jbe .pitch
        shl cx, 1
        dec al
        jmp .above
.pitch: cmp cx, 1023
        jbe .fnumber
        shr cx, 1
        jmp .pitch
.fnumber:
        shl al, 1
        shl al, 1
        or al, ch
        or al, 20h
        mov dl, al              ; the key-on value of B0h+v
        mov al, 0A0h
        add al, bl
        mov ah, cl
        call cmf_write
        test dh, 80h
        jz .key_on
        ; Volume V: carrier 40h = (L AND C0h) OR min(3Fh, (L AND 3Fh) +
        ; 3Fh - V SHR 2), L the loaded carrier level.
        lodsb
        shr al, 1
        shr al, 1
        mov ah, 3Fh
        sub ah, al
        mov al, [cs:cmf_level + bx]
        mov ch, al
        and al, 3Fh
        add al, ah
        cmp al, 3Fh
        jbe .level
        mov al, 3Fh
.level: and ch, 0C0h
        or ch, al
        mov ah, ch
        mov al, [cs:cmf_modulator + bx]
        add al, 40h + 3
        call cmf_write
.key_on:
        mov [cs:cmf_b0 + bx], dl
        mov ah, dl
        mov al, 0B0h
        add al, bl
        call cmf_write
        jmp cmf_read_block

; Loads instrument AL into voice BX: the record's eleven bytes into
; 20h+m, 20h+c, 40h+m, 40h+c, 60h+m, 60h+c, 80h+m, 80h+c, E0h+m, E0h+c and
; C0h+v, m and c the voice's modulator and carrier. Changes AX, CX, DX, SI.
cmf_load:
        mov ah, 11
        mul ah
        add ax, [cs:cmf_instruments]
        xchg si, ax
        mov dl, [cs:cmf_modulator + bx]
        mov cl, 20h             ; the register base
.pair:  mov al, cl
        add al, dl
        call cmf_write_next
        add al, 3
        call cmf_write_next
        cmp cl, 40h
        jne .base
        mov [cs:cmf_level + bx], ah
.base:  add cl, 20h
        jc .feedback
        cmp cl, 0A0h
        jne .pair
        mov cl, 0E0h
        jmp .pair
.feedback:
        mov al, 0C0h
        add al, bl
        ; falls through

; Writes the byte at DS:SI to register AL and steps SI on; AH = the byte.
cmf_write_next:
        mov ah, [si]
        inc si
        ; falls through

; Writes AH to register AL, with the delays the chip needs. Changes nothing.
cmf_write:
        push ax
        push cx
        push dx
        mov dx, CMF_OPL_BASE
        out dx, al
        mov cx, CMF_INDEX_DELAY
.index: in al, dx
        loop .index
        inc dx
        mov al, ah
        out dx, al
        dec dx
        mov cl, CMF_DATA_DELAY
.data:  in al, dx
        loop .data
        pop dx
        pop cx
        pop ax
        ret

; Keys voice BX off. Changes AX.
cmf_key_off:
        and byte [cs:cmf_b0 + bx], 0DFh
        mov ah, [cs:cmf_b0 + bx]
        mov al, 0B0h
        add al, bl
        jmp cmf_write

; Silences voices 0 to 8, in order: each is keyed off, then both its
; operators get the fastest release (80h+m and 80h+c = 0Fh), so that it
; dies away within milliseconds and stays silent whatever its instrument,
; a release rate of 0 included. Changes AX, BX.
cmf_silence_all:
        xor bx, bx
.voice: call cmf_key_off
        mov ah, 0Fh
        mov al, [cs:cmf_modulator + bx]
        add al, 80h
        call cmf_write
        add al, 3
        call cmf_write
        inc bx
        cmp bl, 9
        jne .voice
        ret

; The modulator's operator offset of each voice; the carrier's is 3 more.
cmf_modulator:
        db 00h, 01h, 02h, 08h, 09h, 0Ah, 10h, 11h, 12h
; The F-numbers of C to B in any block.
cmf_fnumbers:
        dw 345, 365, 387, 410, 435, 460, 488, 517, 547, 580, 615, 651

CMF_PlayCodeSize equ $ - cmf_code

; The routine's state.
CMF_PlayState:
cmf_state:
cmf_b0:          times 9 db 0  ; per voice, the last value of B0h+v
cmf_level:       times 9 db 0  ; per voice, the loaded carrier 40h byte
cmf_position:    times 4 dw 0  ; per block, where it reads on
cmf_wait:        times 4 dw 0  ; per block, the steps left to wait
cmf_done:        times 4 dw 0  ; per block, nonzero once it has ended
cmf_ended:       db 0          ; nonzero once the song has ended
cmf_segment:     dw 0          ; the song's segment
cmf_instruments: dw 0          ; the instruments' offset
cmf_count:       dw 0          ; how many instruments there are
CMF_PlayStateSize equ $ - cmf_state
