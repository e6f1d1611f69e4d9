; cmfplay.asm: plays a cmf2inc listing on an OPL2 (or an OPL3 in its OPL2
; mode), one step of the score a call. NASM, 8086 instructions, real mode.
;
;   CMF_PlayInit    DS:SI = the listing's PREFIXOffsets, DS:DI = its
;                   PREFIXInstruments, CX = PREFIXNInstruments. Resets the
;                   chip and loads instrument v into voice v for every v < CX.
;   CMF_PlayInitExt the same for a listing made with --rhythm, --loop or
;                   --voices: also BX = PREFIXRhythm (0 without), DX =
;                   PREFIXVoices (1FFh without), AL = 1 with a loop point
;                   (PREFIXLoopStep), 0 without. With a rhythm table it
;                   turns rhythm mode on and sets the drums up.
;   CMF_PlayStep    plays the next step. Carry set and AX = FFFFh once the
;                   song has ended; carry clear and AX = 0 before.
;   CMF_PlayStop    silences the voices, as the end does, and ends the song.
;                   To play again, call CMF_PlayInit.
;   CMF_PlayRepeat  AL nonzero: the song repeats from its restarts each time
;                   it comes to its end; AL = 0: it ends there. At any time,
;                   before or after CMF_PlayInit, which keeps it.
;   CMF_PlayEnded   carry set and AX = FFFFh once the song has ended or been
;                   stopped; carry clear and AX = 0 while it plays.
;
; Call CMF_PlayStep PREFIXTicksPerSecond / 6 times a second. They all
; preserve every register but AX and the flags, clear the direction flag,
; and take at most 30 bytes of stack below their return address. They call
; no DOS or BIOS function and reach the song only through the segment and
; offsets CMF_PlayInit is given (the song's data must stay where it is
; while it plays); their own state is CMF_PlayState, in the routine's own
; segment, reached through CS. They are not reentrant: a step must not
; interrupt another call.
;
; Each write is the one of the project's reference player, in its order:
; see docs/writing-a-player.md. The code is one block of CMF_PlayCodeSize
; bytes followed by the state, CMF_PlayStateSize bytes.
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
        global CMF_PlayInit, CMF_PlayInitExt, CMF_PlayStep, CMF_PlayStop
        global CMF_PlayRepeat, CMF_PlayEnded
%endif

%ifdef CMF_FAR
%define cmf_return retf
%else
%define cmf_return ret
%endif

cmf_code:

CMF_PlayInit:
        call cmf_save
        ; No drums, every voice, no loop point.
        xor bx, bx
        mov dx, 1FFh
        mov byte [cs:cmf_loop_point], 0
        jmp cmf_init

CMF_PlayInitExt:
        mov [cs:cmf_loop_point], al
        call cmf_save
cmf_init:
        ; A fresh state: every voice keyed off, no carrier level, no block
        ; done yet, the song not ended; then what the song is, in the
        ; order of the state's words. The repeat flag stays.
        push cs
        pop es
        push di
        push cx
        mov di, cmf_state
        mov cx, cmf_cleared_size
        xor al, al
        rep stosb
        mov ax, ds
        stosw                   ; cmf_segment
        pop ax
        stosw                   ; cmf_count
        pop ax
        stosw                   ; cmf_instruments
        mov ax, si
        stosw                   ; cmf_offsets
        mov ax, bx
        stosw                   ; cmf_rhythm
        ; With drums, voices 6 to 8 are theirs: the end silences them, a
        ; restart leaves them be.
        mov ax, dx
        test bx, bx
        jz .voices
        and ax, 03Fh
        or dx, 1C0h
.voices:
        stosw                   ; cmf_melodic
        xchg ax, dx
        stosw                   ; cmf_played
        xor bx, bx              ; each block at its start
        call cmf_set_blocks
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
        jae .drums
        mov al, bl
        call cmf_load
        inc bx
        cmp bl, 9
        jne .load
.drums: mov si, [cs:cmf_rhythm]
        test si, si
        jz cmf_restore
        ; Rhythm mode on; the bass drum into both operators of voice 6, the
        ; others' modulator halves into one operator each; then voices 6,
        ; 7 and 8 at the bass drum's, the snare's and the tom's pitches.
        mov ax, 20BDh
        mov [cs:cmf_rhythm_register], ah
        call cmf_write
        mov bl, 6
        call cmf_load_record
        mov di, cmf_drum_operators
.drum:  mov dx, [cs:di]
        mov bl, dh
        call cmf_load_operator
        inc di
        inc di
        cmp di, cmf_drum_operators + 8
        jne .drum
        mov bl, 6
.pitch: lodsb
        call cmf_drum_pitch
        inc bx
        cmp bl, 9
        jne .pitch
        jmp cmf_restore

CMF_PlayStep:
        call cmf_save
        mov ds, [cs:cmf_segment]
        cmp byte [cs:cmf_ended], 0
        jne .ended
        mov byte [cs:cmf_restarted], 0
.blocks:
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
        ; The step that finds every block done repeats the song or ends
        ; it; a repeat that finds them all done again ends it too.
        mov ax, [cs:cmf_done]
        and ax, [cs:cmf_done + 2]
        and ax, [cs:cmf_done + 4]
        and ax, [cs:cmf_done + 6]
        jz .playing
        mov al, [cs:cmf_restarted]
        dec ax
        and al, [cs:cmf_repeat]
        jz .end
        call cmf_restart
        jmp .blocks
.end:   call cmf_end
.ended: stc
.playing:
        sbb ax, ax
        jmp cmf_restore

CMF_PlayStop:
        call cmf_save
        call cmf_end
        jmp cmf_restore

CMF_PlayRepeat:
        mov [cs:cmf_repeat], al
        cld
        cmf_return

CMF_PlayEnded:
        cmp byte [cs:cmf_ended], 1
        cmc
        sbb ax, ax
        cld
        cmf_return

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

; The way out of the routines: the registers back, flags kept.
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

; Sets each block at its start (BX = 0) or its restart (BX = 2), from the
; offsets table; a block not in use is done. Changes AX, SI, DI.
cmf_set_blocks:
        mov si, [cs:cmf_offsets]
        xor di, di
.block: lodsw
        cmp ax, 1
        sbb ax, ax
        mov [cs:cmf_done + di], ax
        mov ax, [bx + si]
        mov [cs:cmf_position + di], ax
        mov word [cs:cmf_wait + di], 0
        add si, 4
        inc di
        inc di
        cmp di, 2 * 4
        jne .block
        ret

; The repeat: every melodic voice keyed off; without a loop point, whose
; restart is the song's start, instrument v into voice v again; each block
; in use at its restart. Changes AX, BX, CX, DX, SI, DI, BP.
cmf_restart:
        mov byte [cs:cmf_restarted], 1
        mov bp, [cs:cmf_melodic]
        xor bx, bx
.off:   shr bp, 1
        jnc .kept
        call cmf_key_off
.kept:  inc bx
        cmp bl, 9
        jne .off
        cmp byte [cs:cmf_loop_point], 0
        jne .blocks
        mov bp, [cs:cmf_melodic]
        xor bx, bx
.load:  cmp bx, [cs:cmf_count]
        jae .blocks
        shr bp, 1
        jnc .next
        mov al, bl
        call cmf_load
.next:  inc bx
        cmp bl, 9
        jne .load
.blocks:
        mov bx, 2
        jmp cmf_set_blocks

; The end, or a stop: rhythm mode off, then each voice the song plays on
; keyed off and both its operators given the fastest release (80h+m and
; 80h+c = 0Fh), so that it dies away within milliseconds and stays silent
; whatever its instrument, a release rate of 0 included. Changes AX, BX,
; DL, BP.
cmf_end:
        mov byte [cs:cmf_ended], 1
        cmp word [cs:cmf_rhythm], 0
        je .voices
        mov ax, 00BDh
        call cmf_write
.voices:
        mov bp, [cs:cmf_played]
        xor bx, bx
.voice: shr bp, 1
        jnc .next
        call cmf_key_off
        mov ah, 0Fh
        mov al, [cs:cmf_modulator + bx]
        add al, 80h
        call cmf_write
        add al, 3
        call cmf_write
.next:  inc bx
        cmp bl, 9
        jne .voice
        ret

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
        ; 90h to 98h key voice 0 to 8 off; A1h to BFh are drum hits when
        ; the song has drums; the rest of 99h to CFh do nothing.
.release:
        sub al, 90h
        cmp al, 9
        jae .hit
        cbw
        xchg bx, ax
        call cmf_key_off
        jmp cmf_read_block
.hit:   sub al, 11h
        cmp al, 1Fh
        jae cmf_read_block
        cmp word [cs:cmf_rhythm], 0
        je cmf_read_block
        inc ax
        mov dh, al              ; the drums hit, in BDh's bits
        ; Voice 7 to the snare's pitch (08h), else the hi-hat's (01h);
        ; voice 8 to the tom's (04h), else the cymbal's (02h).
        mov bx, 7
        mov cx, 0108h
        mov bp, [cs:cmf_rhythm]
        mov al, [ds:bp + 5 * 11 + 1]
        mov ah, [ds:bp + 5 * 11 + 4]
        call cmf_shared_pitch
        inc bx
        mov cx, 0204h
        mov bp, [cs:cmf_rhythm]
        mov ax, [ds:bp + 5 * 11 + 2]
        call cmf_shared_pitch
        ; The hit drums' bits cleared, then set: each sounds anew.
        mov ah, dh
        not ah
        and ah, [cs:cmf_rhythm_register]
        mov al, 0BDh
        call cmf_write
        or ah, dh
        mov [cs:cmf_rhythm_register], ah
        call cmf_write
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
        call cmf_frequency
        or dl, 20h              ; the key-on value of B0h+v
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
        call cmf_set_b0
        jmp cmf_read_block

; Sets voice BX to the pitch of the drum whose note is AL when it is hit
; (its bit in CL), else to the one whose note is AH when that is hit (CH),
; DH holding the drums hit; nothing when neither is, or both have one note.
; Changes AX, CX, DL, BP.
cmf_shared_pitch:
        cmp al, ah
        je cmf_no_pitch
        test dh, cl
        jnz cmf_drum_pitch
        test dh, ch
        jz cmf_no_pitch
        mov al, ah
        ; falls through

; Voice BX at the pitch of note AL, keyed off. Changes AX, CX, DL, BP.
cmf_drum_pitch:
        call cmf_frequency
        jmp cmf_set_b0
cmf_no_pitch:
        ret

; Writes the F-number's low 8 bits of note AL (its low 7 bits) to A0h+BX:
; block n div 12 - 1, F-number T[n mod 12], folded into the chip's blocks 0
; to 7. DL = the rest of B0h+BX without the key-on bit: block SHL 2 OR
; F-number SHR 8. Changes AX, CX, DL, BP.
cmf_frequency:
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
        mov dl, al
        mov al, 0A0h
        add al, bl
        mov ah, cl
        jmp cmf_write

; Loads instrument AL into voice BX: the record's eleven bytes into
; 20h+m, 20h+c, 40h+m, 40h+c, 60h+m, 60h+c, 80h+m, 80h+c, E0h+m, E0h+c and
; C0h+v, m and c the voice's modulator and carrier. Changes AX, CX, DX, SI.
cmf_load:
        mov ah, 11
        mul ah
        add ax, [cs:cmf_instruments]
        xchg si, ax
        ; falls through

; The same with the record at DS:SI; SI goes past it.
cmf_load_record:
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
        jc cmf_feedback
        cmp cl, 0A0h
        jne .pair
        mov cl, 0E0h
        jmp .pair

; The modulator half of the record at DS:SI (bytes 0, 2, 4, 6 and 8) into
; operator DL: 20h, 40h, 60h, 80h and E0h plus DL; then byte 10 into
; C0h+BX. SI goes past the record. Changes AX, CX, SI.
cmf_load_operator:
        mov cl, 20h
.base:  mov al, cl
        add al, dl
        call cmf_write_next
        inc si
        add cl, 20h
        jc cmf_feedback
        cmp cl, 0A0h
        jne .base
        mov cl, 0E0h
        jmp .base

; Byte DS:SI into C0h+BX.
cmf_feedback:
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

; Keys voice BX off. Changes AX, DL.
cmf_key_off:
        mov dl, [cs:cmf_b0 + bx]
        and dl, 0DFh
        ; falls through

; Writes DL to B0h+BX and keeps it. Changes AX.
cmf_set_b0:
        mov [cs:cmf_b0 + bx], dl
        mov ah, dl
        mov al, 0B0h
        add al, bl
        jmp cmf_write

; The modulator's operator offset of each voice; the carrier's is 3 more.
cmf_modulator:
        db 00h, 01h, 02h, 08h, 09h, 0Ah, 10h, 11h, 12h
; The F-numbers of C to B in any block.
cmf_fnumbers:
        dw 345, 365, 387, 410, 435, 460, 488, 517, 547, 580, 615, 651
; The operator and the voice of the snare, the tom, the cymbal and the
; hi-hat, in the order of their records.
cmf_drum_operators:
        db 14h, 7, 12h, 8, 15h, 8, 11h, 7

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
cmf_restarted:   db 0          ; nonzero once this step has repeated it
cmf_rhythm_register: db 0      ; the last value of BDh
cmf_cleared_size equ $ - cmf_state
; What CMF_PlayInit is given, in the order it stores it.
cmf_segment:     dw 0          ; the song's segment
cmf_count:       dw 0          ; how many instruments there are
cmf_instruments: dw 0          ; the instruments' offset
cmf_offsets:     dw 0          ; the offsets table's offset
cmf_rhythm:      dw 0          ; the drums' table's offset, 0 for none
cmf_melodic:     dw 0          ; bit v: voice v plays notes
cmf_played:      dw 0          ; bit v: the end silences voice v
cmf_loop_point:  db 0          ; nonzero: the restarts are a loop point's
cmf_repeat:      db 0          ; nonzero: the song repeats at its end
CMF_PlayStateSize equ $ - cmf_state
