/*
 * The TI-85 under ZShell 4.0, as a "complr.out" sees it: every name the
 * generated code uses, with the value the shell's documentation gives it.
 * It is GNU Z80 assembler text: zorvel-preview, zorvel-pack and the tests
 * put it in place of the program's #include "ti-85.h" line, and it is
 * installed as share/zorvel/ti-85.h for assembling a complr.out by hand
 * (with the C preprocessor, or after putting it in the same place).
 * emu/calculator.h holds the same values for the stand-in calculator; an
 * emulator test assembles these names and compares them, so that the two
 * cannot drift apart.
 *
 * Comments here are C comments, which the assembler and a preprocessor
 * both read as comments; the listing of a program leaves this file's
 * lines out.
 */

/* ZShell's ROM call: a call to its entry point, followed by the index of
   the routine; the shell returns past that index byte. Written as a GNU
   assembler macro, so that ROM_CALL(CLEARLCD) stays one line of the
   listing. */
.macro ROM_CALL index
     call $8C09
     .db \index
.endm

/* ROM call indices: clear the screen, and show the zero-terminated string
   at HL at the cursor. */
CLEARLCD = $08
D_ZT_STR = $0B

/* A plain call into the ROM: returns the code of the next key in A. */
GET_KEY = $01BE

/* The text cursor: the row byte, then the column byte. */
CURSOR_ROW = $800C
CURSOR_COL = $800D

/* The word where the shell puts the address of the program's first byte
   (its title's first character): the program runs where it lies, and adds
   this to the offsets of its data. */
PROGRAM_ADDR = $8C3C
