# Script mode: writes a C++ source that returns the bytes of IN as a string_view.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" n)
set(body "")
if(n GREATER 0)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
endif()
file(WRITE "${OUT}.tmp"
"// Generated from ${IN}; do not edit.\n#include <string_view>\nnamespace ${NS} {\nnamespace {\nconstexpr char kData[] = {${body} 0};\n}\nstd::string_view ${FN}() { return std::string_view(kData, sizeof(kData) - 1); }\n}\n")
file(RENAME "${OUT}.tmp" "${OUT}")
