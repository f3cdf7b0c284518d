# One static library per layer or feature folder. Each exposes only the public headers it names,
# as "<folder>/<header>", through an include root of its own in the build tree; its own sources
# also see the folder's private headers. So a file can include only what the libraries it links
# publish, and an include that reaches up a layer fails to build.

# zrt_library(<folder> [PUBLIC_HEADERS <h>...] [SOURCES <file>...] [LINKS <target>...]
#             [PRIVATE_LINKS <target>...]): the library zrt_<folder> from src/<folder>.
function(zrt_library folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PUBLIC_HEADERS;SOURCES;LINKS;PRIVATE_LINKS")
  set(target zrt_${folder})
  add_library(${target} STATIC ${arg_SOURCES})

  set(public_root ${CMAKE_BINARY_DIR}/include/${folder}/public)
  set(private_root ${CMAKE_BINARY_DIR}/include/${folder}/private)
  file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${public_root}/${folder} ${private_root})
  foreach(header ${arg_PUBLIC_HEADERS})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "${target}: no public header ${header}")
    endif()
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${public_root}/${folder}/${header} SYMBOLIC)
  endforeach()
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${private_root}/${folder} SYMBOLIC)

  target_include_directories(${target} PUBLIC ${public_root} PRIVATE ${private_root})
  target_link_libraries(${target} PUBLIC ${arg_LINKS} PRIVATE ${arg_PRIVATE_LINKS})
  if(ZRT_TEST_HOOKS)
    target_compile_definitions(${target} PUBLIC ZRT_TEST_HOOKS=1)
  endif()
endfunction()

# zrt_embed_file(<target> <symbol> <file>): the file's bytes, unchanged, in <target> between the
# symbols <symbol>_begin and <symbol>_end, followed by a NUL that is not counted (so a text can
# also be handed on as a C string). The assembler's .incbin reads the file at build time, which
# scales to any size; base/embedded.h declares the pair for C++.
function(zrt_embed_file target symbol file)
  if(NOT IS_ABSOLUTE "${file}")
    set(file ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endif()
  if(file MATCHES "[\"\\\\\n]")
    message(FATAL_ERROR "zrt_embed_file: ${file}: a quote, backslash or line break in the path")
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.S)
  file(CONFIGURE OUTPUT ${source} CONTENT
"    .section .rodata.${symbol}, \"a\"
    .balign 16
    .globl ${symbol}_begin
    .globl ${symbol}_end
${symbol}_begin:
    .incbin \"${file}\"
${symbol}_end:
    .byte 0
    .section .note.GNU-stack, \"\", @progbits
")
  set_source_files_properties(${source} PROPERTIES
    LANGUAGE C
    COMPILE_OPTIONS "-x;assembler-with-cpp"
    OBJECT_DEPENDS "${file}")
  target_sources(${target} PRIVATE ${source})
endfunction()
