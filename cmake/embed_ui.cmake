cmake_policy(SET CMP0057 NEW)
# Writes an assembly file that embeds every file of the built interface (ui/dist), each one
# Brotli-compressed, and a C++ index of them. Run at build time; outputs change only when a
# file's content changes. A file is compressed once: the compressed copy is kept under
# OUT/brotli named by the SHA-256 of the original, so an unchanged file is never compressed
# again and the served bytes are exactly the stored ones.
# Inputs: DIST (folder), OUT (folder for embedded_ui.S and embedded_ui_index.cpp), BROTLI (the
# brotli program).
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIST}" "${DIST}/*")
list(SORT files)
file(MAKE_DIRECTORY "${OUT}/brotli")
set(asm "# generated: the interface files, Brotli-compressed\n")
set(decl "")
set(table "")
set(kept "")
set(i 0)
foreach(f IN LISTS files)
  file(SHA256 "${DIST}/${f}" digest)
  set(packed "${OUT}/brotli/${digest}.br")
  if(NOT EXISTS "${packed}")
    execute_process(COMMAND "${BROTLI}" --quality=11 --force --no-copy-stat --output=${packed}.part -- "${DIST}/${f}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "brotli could not compress ${DIST}/${f}")
    endif()
    file(RENAME "${packed}.part" "${packed}")
  endif()
  list(APPEND kept "${digest}.br")
  file(SIZE "${DIST}/${f}" plain_size)
  string(APPEND asm "# ${f} ${digest}\n")
  string(APPEND asm "  .section .rodata.hk_ui_${i},\"a\"\n  .balign 16\n  .global hk_ui_${i}\nhk_ui_${i}:\n  .incbin \"${packed}\"\n  .global hk_ui_${i}_end\nhk_ui_${i}_end:\n")
  string(APPEND decl "extern \"C\" const char hk_ui_${i}[];\nextern \"C\" const char hk_ui_${i}_end[];\n")
  string(APPEND table "    {\"${f}\", {hk_ui_${i}, static_cast<std::size_t>(hk_ui_${i}_end - hk_ui_${i})}, ${plain_size}u},\n")
  math(EXPR i "${i} + 1")
endforeach()
# Compressed copies of files that are gone from the interface are dropped.
file(GLOB old RELATIVE "${OUT}/brotli" "${OUT}/brotli/*.br")
foreach(o IN LISTS old)
  if(NOT o IN_LIST kept)
    file(REMOVE "${OUT}/brotli/${o}")
  endif()
endforeach()
string(APPEND asm "  .section .note.GNU-stack,\"\",@progbits\n")
set(cpp "// generated: the index of the embedded interface files\n#include \"platform/embedded_files.h\"\n\n${decl}\nnamespace hk {\nstd::span<const EmbeddedFile> embedded_files() {\n  static const EmbeddedFile files[] = {\n${table}    {\"\", {}, 0u}};\n  return std::span<const EmbeddedFile>(files, ${i});\n}\n}  // namespace hk\n")
file(WRITE "${OUT}/embedded_ui.S.new" "${asm}")
file(WRITE "${OUT}/embedded_ui_index.cpp.new" "${cpp}")
file(COPY_FILE "${OUT}/embedded_ui.S.new" "${OUT}/embedded_ui.S" ONLY_IF_DIFFERENT)
file(COPY_FILE "${OUT}/embedded_ui_index.cpp.new" "${OUT}/embedded_ui_index.cpp" ONLY_IF_DIFFERENT)
