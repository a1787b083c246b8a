# Writes the bytes of a compiled message catalog (CATALOG, a .mo file) as a C++ array into
# OUTPUT, for the Windows program, which carries its catalog inside.
# cmake -DCATALOG=en.mo -DOUTPUT=message_catalog_en.cpp -P embed_catalog.cmake
file(READ "${CATALOG}" bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," array "${bytes}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n  "
       array "${array}")
file(WRITE "${OUTPUT}.tmp"
  "// Made by cmake/embed_catalog.cmake from ${CATALOG}; not to be edited.\n"
  "#include \"platform/message_catalog.h\"\n\n"
  "const unsigned char kEnglishCatalog[] = {\n  ${array}\n};\n"
  "const size_t kEnglishCatalogBytes = ${size};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
