# Writes OUT, a C++ source with the dialog templates given in IN (files separated by "|") as the
# table NAME (a span of ostrel::resource). Run at build time: cmake -DIN=... -DOUT=... -DNAME=... -P
set(body "")
string(REPLACE "|" ";" files "${IN}")
foreach(f ${files})
  file(READ ${f} text)
  string(FIND "${text}" ")ostrel\"" bad)
  if(NOT bad EQUAL -1)
    message(FATAL_ERROR "${f} contains the raw-string delimiter")
  endif()
  get_filename_component(n ${f} NAME)
  string(APPEND body "    {\"${n}\", R\"ostrel(${text})ostrel\"},\n")
endforeach()
file(WRITE ${OUT}.tmp "// Generated from resources/ at build time; do not edit.\n"
  "#include \"resources/resources.h\"\n\n"
  "namespace ostrel {\n\n"
  "namespace {\n"
  "const resource g_table[] = {\n${body}};\n"
  "}  // namespace\n\n"
  "std::span<const resource> ${NAME}() { return g_table; }\n\n"
  "}  // namespace ostrel\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.tmp ${OUT})
file(REMOVE ${OUT}.tmp)
