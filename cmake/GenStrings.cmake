cmake_minimum_required(VERSION 3.25)
# Turns the files of res/strings/ into one C++ table. Each entry line is
#   <id> "<text in C string syntax>"
# lines starting with '#' and empty lines are ignored. A text may continue on
# following lines that hold only a quoted literal (adjacent C literals are joined).
# Texts are Windows-1252 bytes: write other than ASCII characters as \x escapes.
set(body "")
set(seen "")
foreach(in IN LISTS IN)
  # Split into lines by hand so that ';', '[' and ']' inside texts survive CMake's
  # list handling: they become octal escapes, which C reads back as the same bytes.
  file(READ ${in} content)
  string(REPLACE "\r" "" content "${content}")
  string(REPLACE ";" "\\073" content "${content}")
  string(REPLACE "[" "\\133" content "${content}")
  string(REPLACE "]" "\\135" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#" OR line MATCHES "^[ \t]*$")
      continue()
    endif()
    if(line MATCHES "^[ \t]*([0-9]+)[ \t]+(\".*\")[ \t]*$")
      set(id ${CMAKE_MATCH_1})
      set(text "${CMAKE_MATCH_2}")
      if(id IN_LIST seen)
        message(FATAL_ERROR "${in}: string ${id} is defined twice")
      endif()
      list(APPEND seen ${id})
      string(APPEND body "\n  {${id}, ${text}},")
    elseif(line MATCHES "^[ \t]*(\".*\")[ \t]*$")
      string(REGEX REPLACE ",$" "" body "${body}")
      string(APPEND body "\n      ${CMAKE_MATCH_1},")
    else()
      message(FATAL_ERROR "${in}: cannot read line: ${line}")
    endif()
  endforeach()
endforeach()
file(WRITE ${OUT}.tmp "// Generated from res/strings/*.txt; do not edit.\n#include \"platform/res/ResTables.h\"\n\nnamespace plat::res {\nconst StringEntry kStringTable[] = {${body}\n  {0, nullptr}\n};\nconst int kStringTableSize = sizeof(kStringTable) / sizeof(kStringTable[0]) - 1;\n}\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
