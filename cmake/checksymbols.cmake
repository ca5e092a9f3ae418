# The symbol check, the link-time half of the layer check: no layer's library may need a symbol that
# only a library of a higher layer defines (an include check can be passed by a declaration written
# by hand). Each library's undefined symbols are looked up among the definitions of every library:
# a symbol defined strongly (text, data, bss, read-only data) in a higher layer and in no layer at
# or below the one that needs it is a fault. Run with -DNM=<nm> -DLAYERS=<comma-separated list>
# -DLIBS=<their libraries, in the same order> -DSTAMP=<file>; fails naming each symbol.
string(REPLACE "," ";" LAYERS "${LAYERS}")
string(REPLACE "," ";" LIBS "${LIBS}")
list(LENGTH LIBS count)
math(EXPR last "${count} - 1")

# any_<symbol>: the lowest layer that defines it at all; strong_<symbol>: the lowest that defines it
# strongly.
foreach(rank RANGE ${last})
  list(GET LIBS ${rank} lib)
  execute_process(COMMAND ${NM} -P --defined-only ${lib} OUTPUT_VARIABLE out ERROR_QUIET)
  string(REGEX MATCHALL "[^\n]+ [A-Za-z] [^\n]*" lines "${out}")
  foreach(line ${lines})
    if(line MATCHES "^([^ ]+) ([A-Za-z]) ")
      set(type ${CMAKE_MATCH_2})
      string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" key)
      if(NOT DEFINED any_${key})
        set(any_${key} ${rank})
      endif()
      if(type MATCHES "^[TDBR]$" AND NOT DEFINED strong_${key})
        set(strong_${key} ${rank})
      endif()
    endif()
  endforeach()
endforeach()

set(faults "")
foreach(rank RANGE ${last})
  list(GET LIBS ${rank} lib)
  list(GET LAYERS ${rank} layer)
  execute_process(COMMAND ${NM} -P --undefined-only ${lib} OUTPUT_VARIABLE out ERROR_QUIET)
  string(REGEX MATCHALL "[^\n]+ U[^\n]*" lines "${out}")
  foreach(line ${lines})
    if(line MATCHES "^([^ ]+) U")
      set(symbol ${CMAKE_MATCH_1})
      string(MAKE_C_IDENTIFIER "${symbol}" key)
      if(DEFINED strong_${key} AND strong_${key} GREATER rank AND any_${key} GREATER rank)
        list(GET LAYERS ${strong_${key}} above)
        list(APPEND faults "${layer} needs ${symbol}, which only ${above} (a layer above it) defines")
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  list(REMOVE_DUPLICATES faults)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "symbol check failed:\n  ${text}")
endif()
file(WRITE ${STAMP} "ok\n")
