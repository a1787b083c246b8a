// The English catalog compiled into the Windows program: the bytes of the .mo file that
// msgfmt makes from po/en.po, written out as an array at build time
// (cmake/embed_catalog.cmake). Linux programs read the same file from share/locale.
#pragma once

#include <cstddef>

extern const unsigned char kEnglishCatalog[];
extern const size_t kEnglishCatalogBytes;
