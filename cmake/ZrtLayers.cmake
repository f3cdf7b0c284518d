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
