# Writes the bytes of the file INPUT as a C++ source file OUTPUT defining
# keyseq::DosPlayerBytes and keyseq::DosPlayerSize (see dos_player_bytes.hpp).
# Run with: cmake -DINPUT=... -DOUTPUT=... -P embed_program.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}.new"
  "// Generated from KSPLAY.COM by embed_program.cmake: do not edit.\n"
  "#include \"dos_player_bytes.hpp\"\n\n"
  "namespace keyseq {\n\n"
  "const std::uint8_t DosPlayerBytes[] = {\n  ${bytes}\n};\n"
  "const std::size_t DosPlayerSize = ${size};\n\n"
  "}  // namespace keyseq\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
