# Writes a .mo catalogue into a C++ source as a byte array, so that the program needs no file
# beside it for its translations.
#
# usage: cmake -DPO=<lang.po> -DMO=<lang.mo> -DSYMBOL=<name> -DOUT=<file.cpp> -P embed_catalog.cmake
cmake_minimum_required(VERSION 3.25)

foreach(variable PO MO SYMBOL OUT)
  if(NOT ${variable})
    message(FATAL_ERROR "usage: cmake -DPO=<lang.po> -DMO=<lang.mo> -DSYMBOL=<name> -DOUT=<file.cpp> -P embed_catalog.cmake")
  endif()
endforeach()

# The lookup knows two plural rules (MoCatalog::pluralForm); a language with another needs
# it taught there first.
file(STRINGS "${PO}" plural_forms REGEX "^\"Plural-Forms:")
# file(STRINGS) escapes the semicolons of a list's element.
string(REPLACE "\\;" ";" plural_forms "${plural_forms}")
if(NOT plural_forms MATCHES "^\"Plural-Forms: (nplurals=1; plural=0;|nplurals=2; plural=\\(n != 1\\);)\\\\n\"$")
  message(FATAL_ERROR "${PO}: Plural-Forms ${plural_forms} is not one that i18n/mo_catalog.cpp knows")
endif()

file(READ "${MO}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes a line (CMake's expressions have no counted repeats).
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUT}.new" "// Made by i18n/embed_catalog.cmake from ${PO}.\n"
  "#include \"i18n/embedded_catalogs.h\"\n\n"
  "namespace i18n::embedded {\n\n"
  "// Declared extern here too, for a catalogue that embedded_catalogs.h does not name.\n"
  "extern const unsigned char ${SYMBOL}[];\nextern const std::size_t ${SYMBOL}Size;\n\n"
  "const unsigned char ${SYMBOL}[] = {\n    ${bytes}\n};\n"
  "const std::size_t ${SYMBOL}Size = ${size};\n\n"
  "}  // namespace i18n::embedded\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
