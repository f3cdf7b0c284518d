/* The organizing script's two texts, embedded byte for byte (see embedded.h). */

    .section .rodata.zrt_scripts, "a"

    .balign 16
    .globl zrt_script_jsx_begin
    .globl zrt_script_jsx_end
zrt_script_jsx_begin:
    .incbin ZRT_SCRIPT_JSX
zrt_script_jsx_end:
    .byte 0

    .balign 16
    .globl zrt_script_lua_begin
    .globl zrt_script_lua_end
zrt_script_lua_begin:
    .incbin ZRT_SCRIPT_LUA
zrt_script_lua_end:
    .byte 0

    .section .note.GNU-stack, "", @progbits
