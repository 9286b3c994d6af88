# Turns one file into a C++ source defining its bytes:
#   cmake -DINPUT=file -DSYMBOL=name -DOUTPUT=file.cpp -P embed.cmake
# defines kalvo::templates::embedded::<name> and <name>_size.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "cannot embed an empty file: ${INPUT}")
endif()
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" body "${body}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <cstddef>\n\n"
  "namespace kalvo::templates::embedded {\n"
  "extern const unsigned char ${SYMBOL}[];\n"
  "extern const std::size_t ${SYMBOL}_size;\n"
  "const unsigned char ${SYMBOL}[] = {\n${body}\n};\n"
  "const std::size_t ${SYMBOL}_size = ${size};\n"
  "}  // namespace kalvo::templates::embedded\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
