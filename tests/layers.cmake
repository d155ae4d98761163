# The layers of app/, lowest first ("a|b": two siblings on one layer): a file
# may include its own folder and the folders of lower layers, never a higher
# or a sibling one. app/main.cpp is
# where they all meet and is not checked. Run as:
#   cmake -DSOURCE_DIR=<project> -P tests/layers.cmake
set(LAYERS
  "host"
  "store"
  "access|currency"
  "purchasing"
  "stock"
  "sales|buying"
  "cash|repairs"
  "documents"
  "accounts")

set(rank 0)
foreach(layer IN LISTS LAYERS)
  string(REPLACE "|" ";" folders "${layer}")
  foreach(folder IN LISTS folders)
    set(RANK_${folder} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

file(GLOB_RECURSE sources "${SOURCE_DIR}/app/*.h" "${SOURCE_DIR}/app/*.cpp")
set(problems "")
foreach(file IN LISTS sources)
  file(RELATIVE_PATH rel "${SOURCE_DIR}/app" "${file}")
  if(rel STREQUAL "main.cpp")
    continue()
  endif()
  string(REGEX MATCH "^[^/]+" folder "${rel}")
  if(NOT DEFINED RANK_${folder})
    list(APPEND problems "app/${rel}: the folder '${folder}' has no layer in tests/layers.cmake")
    continue()
  endif()
  file(STRINGS "${file}" includes REGEX "^#include \"app/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"app/([^/]+)/.*" "\\1" target "${line}")
    if(target STREQUAL folder)
      continue()
    endif()
    if(NOT DEFINED RANK_${target} OR NOT RANK_${target} LESS RANK_${folder})
      list(APPEND problems "app/${rel} (${folder}) includes ${target}: a lower layer must not include a higher or a sibling one")
    endif()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "Layering broken:\n${text}")
endif()
message(STATUS "Layers hold")
