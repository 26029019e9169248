# The layer order of the encoder's folders, lowest first:
#   core < bitstream < ipcoding, ratecontrol < bcoding < passes < app
# A source of one folder may include the headers of its own folder and of the folders below it,
# never of a folder above it or beside it (ipcoding and ratecontrol sit side by side).
# Run as: cmake -DROOT=<source folder> -P layers.cmake; fails listing every include that breaks
# the order.
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

set(rank_core 0)
set(rank_bitstream 1)
set(rank_ipcoding 2)
set(rank_ratecontrol 2)
set(rank_bcoding 3)
set(rank_passes 4)
set(rank_app 5)
set(layers core bitstream ipcoding ratecontrol bcoding passes app)

set(faults "")
set(seen 0)
foreach(layer IN LISTS layers)
  file(GLOB sources "${ROOT}/encoder/${layer}/*.h" "${ROOT}/encoder/${layer}/*.cpp")
  foreach(src IN LISTS sources)
    math(EXPR seen "${seen} + 1")
    file(STRINGS "${src}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]encoder/")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "encoder/([A-Za-z0-9_]+)/" hit "${line}")
      set(to "${CMAKE_MATCH_1}")
      if(NOT DEFINED rank_${to} OR to STREQUAL layer)
        continue()
      endif()
      if(NOT rank_${to} LESS rank_${layer})
        file(RELATIVE_PATH rel "${ROOT}" "${src}")
        string(STRIP "${line}" line)
        list(APPEND faults "${rel} (${layer}) includes a header of ${to}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(seen EQUAL 0)
  message(FATAL_ERROR "no sources found under ${ROOT}/encoder")
endif()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes against the layer order:\n  ${text}")
endif()
message(STATUS "${seen} sources keep the layer order")
