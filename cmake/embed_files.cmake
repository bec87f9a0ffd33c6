# cmake -DOUT=file.cpp -DINPUTS="a;b" -P embed_files.cmake
# Writes a C++ source with each input file's bytes as an array, listed in
# kDosPrograms (doors/dos_programs.h) under the file's name.
set(body "// Generated from the assembled DOS helper programs; do not edit.\n#include \"doors/dos_programs.h\"\n\nnamespace {\n")
set(table "")
set(i 0)
foreach(input ${INPUTS})
  file(READ ${input} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  get_filename_component(name ${input} NAME)
  string(APPEND body "const uint8_t program${i}[] = {${bytes}};\n")
  string(APPEND table "    {\"${name}\", program${i}, sizeof program${i}},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND body "}  // namespace\n\nconst DosProgram kDosPrograms[] = {\n${table}};\nconst size_t kDosProgramCount = ${i};\n")
file(WRITE ${OUT}.tmp "${body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
