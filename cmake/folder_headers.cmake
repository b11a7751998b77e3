# Each folder of src/ builds its targets, and shows other targets only the
# headers it names public. Everything includes "folder/header.h":
#   - the public headers are linked under build/headers/TARGET/public/FOLDER/,
#     the target's one PUBLIC include folder;
#   - the target's own sources see the whole folder as FOLDER/, through a
#     PRIVATE include folder;
#   - TARGET_internals lets the folder's own tests in as its sources are.
# So an include across the layers that the target does not link, or of a
# header its folder keeps to itself, fails to build.
function(relaypanel_folder_headers target)
  cmake_parse_arguments(H "" "" "PUBLIC" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${PROJECT_BINARY_DIR}/headers/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/public/${folder} ${root}/internal)
  foreach(header IN LISTS H_PUBLIC)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "${target}: no public header ${folder}/${header}")
    endif()
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/public/${folder}/${header}
         SYMBOLIC)
  endforeach()
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/internal/${folder} SYMBOLIC)

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root}/public)
    return()
  endif()
  if(NOT type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PUBLIC ${root}/public)
  endif()
  target_include_directories(${target} PRIVATE ${root}/internal)
  if(NOT type STREQUAL "EXECUTABLE")
    add_library(${target}_internals INTERFACE)
    target_include_directories(${target}_internals INTERFACE ${root}/internal)
    target_link_libraries(${target}_internals INTERFACE ${target})
  endif()
endfunction()
