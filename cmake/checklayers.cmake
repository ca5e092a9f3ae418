# The layer check: every file of src/<folder>/ may include headers of its own folder and of the
# folders before it in LAYERS, never of one after it; the public headers include/brantolex/*.h (the
# types of the library's boundary) count as the lowest layer and may include only each other, and
# the boundary's own header brantolex/brantolex.h is included by nothing in src. Both include forms
# count: "x/..." (or "../x/...") and <x/...> where x names a layer or brantolex; an angle include of
# anything else is a system header. Run with -DSRC=<src> -DINCLUDE=<include> -DLAYERS=<comma-separated
# list> -DSTAMP=<file>; fails naming each include that points upwards.
string(REPLACE "," ";" LAYERS "${LAYERS}")
set(rank 0)
foreach(layer ${LAYERS})
  set(rank_${layer} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()
set(rank_brantolex 0)

set(faults "")
foreach(layer ${LAYERS})
  file(GLOB files ${SRC}/${layer}/*.cpp ${SRC}/${layer}/*.h)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${includes})
      if(line MATCHES "#[ \t]*include[ \t]*([\"<])(\\.\\./)?([A-Za-z0-9_]+)/([^\">]*)")
        set(form ${CMAKE_MATCH_1})
        set(target ${CMAKE_MATCH_3})
        set(rest ${CMAKE_MATCH_4})
        if(NOT DEFINED rank_${target})
          if(form STREQUAL "\"")
            list(APPEND faults "${file}: ${line} names no layer")
          endif()
        elseif(target STREQUAL "brantolex" AND rest STREQUAL "brantolex.h")
          list(APPEND faults "${file}: ${line} (the library's boundary header is for callers outside it)")
        elseif(rank_${target} GREATER rank_${layer})
          list(APPEND faults "${file}: ${line} (${layer} may not use ${target}, a layer above it)")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

# The boundary's headers: each other and the standard library only.
file(GLOB public ${INCLUDE}/brantolex/*.h)
foreach(file ${public})
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${includes})
    if(line MATCHES "#[ \t]*include[ \t]*\"" AND NOT line MATCHES "#[ \t]*include[ \t]*\"[A-Za-z0-9_]+\\.h\"")
      list(APPEND faults "${file}: ${line} (a public header includes only its neighbours)")
    elseif(line MATCHES "#[ \t]*include[ \t]*<([A-Za-z0-9_]+)/")
      if(DEFINED rank_${CMAKE_MATCH_1})
        list(APPEND faults "${file}: ${line} (a public header includes only its neighbours)")
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "layer check failed:\n  ${text}")
endif()
file(WRITE ${STAMP} "ok\n")
