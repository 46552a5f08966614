# cmake -DINPUT=<32x32.rgba> -DOUTPUT=<file.cpp> -P EmbedWindowIcon.cmake
# Turns the decoded 32 x 32 icon into a C++ array, so the program never decodes
# PNG at run time.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
if(NOT hex_len EQUAL 8192)
  message(FATAL_ERROR "${INPUT} must hold exactly 4096 bytes (32 x 32 RGBA)")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from icons/32x32.rgba; do not edit.\n"
  "#include \"content/window_icon.hpp\"\n\n"
  "namespace quorvan {\n\n"
  "const std::uint8_t default_window_icon_rgba[32 * 32 * 4] = {\n    ${bytes}\n};\n\n"
  "} // namespace quorvan\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
