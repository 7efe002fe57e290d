cmake_minimum_required(VERSION 3.25)
# Embeds the resource files (res/ui/*.rc texts and res/bitmaps/* images) into one
# C++ table of byte arrays; the program parses the texts on first use.
#   -DROOT=<res folder> -DIN=<files;...> -DOUT=<generated .cpp>
set(decls "")
set(entries "")
set(index 0)
foreach(in IN LISTS IN)
  file(RELATIVE_PATH rel ${ROOT} ${in})
  file(READ ${in} hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Keep lines short for the compiler's error messages.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n  " bytes "${bytes}")
  string(APPEND decls "static const unsigned char kData${index}[] = {\n  ${bytes}0x00};\n")
  string(APPEND entries "  {\"${rel}\", kData${index}, ${size}u},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from res/ui and res/bitmaps; do not edit.\n#include \"platform/res/ResTables.h\"\n\nnamespace plat::res {\n${decls}\nconst ResourceFile kResourceFiles[] = {\n${entries}  {nullptr, nullptr, 0u}\n};\nconst int kResourceFileCount = ${index};\n}\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
