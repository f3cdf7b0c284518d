/* The editor's two host assembly scripts, embedded byte for byte (see host_scripts.cpp). */

    .section .rodata.zrt_editor_scripts, "a"

    .balign 16
    .globl zrt_editor_lua_begin
    .globl zrt_editor_lua_end
zrt_editor_lua_begin:
    .incbin ZRT_EDITOR_LUA
zrt_editor_lua_end:
    .byte 0

    .balign 16
    .globl zrt_editor_jsx_begin
    .globl zrt_editor_jsx_end
zrt_editor_jsx_begin:
    .incbin ZRT_EDITOR_JSX
zrt_editor_jsx_end:
    .byte 0

    .section .note.GNU-stack, "", @progbits
