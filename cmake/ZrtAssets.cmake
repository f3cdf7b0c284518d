# Embedding of the interface files: a manifest written at configure time lists every file with the
# path it is served under; zrt_pack_assets compresses them at build time and writes the table.

# zrt_assets_add_tree(<list var> <served prefix> <folder>): every file under <folder>, re-listed
# whenever files come or go.
function(zrt_assets_add_tree var prefix dir)
  set(lines ${${var}})
  if(EXISTS ${dir})
    file(GLOB_RECURSE files LIST_DIRECTORIES false CONFIGURE_DEPENDS ${dir}/*)
    list(SORT files)
    foreach(file ${files})
      file(RELATIVE_PATH rel ${dir} ${file})
      get_filename_component(name ${file} NAME)
      if(name MATCHES "^\\.|\\.swp$|~$")
        continue()
      endif()
      list(APPEND lines "${prefix}/${rel}\t${file}")
    endforeach()
  endif()
  set(${var} ${lines} PARENT_SCOPE)
endfunction()

# zrt_assets_add_file(<list var> <served path> <file>): one file under a path of its own; it takes
# the place of a file listed earlier under the same path.
function(zrt_assets_add_file var served file)
  set(lines ${${var}})
  list(FILTER lines EXCLUDE REGEX "^${served}\t")
  if(EXISTS ${file})
    list(APPEND lines "${served}\t${file}")
  else()
    message(WARNING "interface file missing (run npm ci): ${file}")
  endif()
  set(${var} ${lines} PARENT_SCOPE)
endfunction()

# zrt_assets_add_lumora(<list var> <served prefix> <source folder> <output folder>): the Lumora
# sub-application, bundled with esbuild at build time (cmake/lumora_bundle.mjs) into <output folder>,
# whose files the packer lists when it runs: the chunks' content-hashed names are known only then.
function(zrt_assets_add_lumora var prefix src out)
  set(lines ${${var}})
  list(FILTER lines EXCLUDE REGEX "^${prefix}/")
  find_program(ZRT_NODE node)
  if(NOT ZRT_NODE OR NOT EXISTS ${CMAKE_SOURCE_DIR}/node_modules/esbuild)
    message(WARNING "Lumora is not bundled (run npm ci; needs node)")
    set(${var} ${lines} PARENT_SCOPE)
    return()
  endif()
  file(GLOB_RECURSE sources LIST_DIRECTORIES false CONFIGURE_DEPENDS ${src}/*)
  # The launcher page's file the bundle shares.
  list(APPEND sources ${CMAKE_SOURCE_DIR}/ui/modal_keys.js)
  set(stamp ${out}/.bundle-stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${ZRT_NODE} ${CMAKE_SOURCE_DIR}/cmake/lumora_bundle.mjs ${src} ${out}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${CMAKE_SOURCE_DIR}/cmake/lumora_bundle.mjs ${CMAKE_SOURCE_DIR}/package-lock.json
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    COMMENT "Bundling Lumora"
    VERBATIM)
  list(APPEND lines "${prefix}/\t${out}/\t${stamp}")
  set(${var} ${lines} PARENT_SCOPE)
endfunction()

# zrt_embed_assets(<target> <list var>): packs the listed files and adds the table to <target>.
function(zrt_embed_assets target var)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/assets)
  set(manifest ${out}/manifest.txt)
  set(files)
  set(text "")
  foreach(line ${${var}})
    string(REPLACE "\t" ";" parts "${line}")
    list(LENGTH parts count)
    if(count GREATER 2)
      list(GET parts 2 file)  # a folder listed when packing: its build step's stamp
    else()
      list(GET parts 1 file)
    endif()
    list(APPEND files ${file})
    string(APPEND text "${line}\n")
  endforeach()
  file(WRITE ${manifest}.new "${text}")
  configure_file(${manifest}.new ${manifest} COPYONLY)
  add_custom_command(
    OUTPUT ${out}/assets_table.cpp
    COMMAND zrt_pack_assets ${manifest} ${out}
    DEPENDS zrt_pack_assets ${manifest} ${files}
    COMMENT "Packing the interface files"
    VERBATIM)
  # The table's target may live in another folder: build the table through a target of this one.
  add_custom_target(${target}_assets DEPENDS ${out}/assets_table.cpp)
  add_dependencies(${target} ${target}_assets)
  target_sources(${target} PRIVATE ${out}/assets_table.cpp)
  set_source_files_properties(${out}/assets_table.cpp PROPERTIES OBJECT_DEPENDS "${files}")
endfunction()
