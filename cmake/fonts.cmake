# The screen fonts come from the console fonts that Debian ships (public
# domain): Lat15-VGA8 for graphics text, Lat15-VGA16 for the text screen.
# They are turned into C++ arrays at configure time.
set(FONT_DIR /usr/share/consolefonts CACHE PATH "Folder holding the Lat15 PSF fonts")

# Appends to `out_var` a C++ source defining NAMESPACE::Lat15_XXX[256 * height]
# for each font.
function(psf_font_sources out_var namespace)
  set(sources ${${out_var}})
  foreach(font ${ARGN})
    set(psf_gz ${FONT_DIR}/${font}.psf.gz)
    if(NOT EXISTS ${psf_gz})
      message(FATAL_ERROR "${psf_gz} is missing: install console-setup-linux (scripts/setup)")
    endif()
    set(psf ${CMAKE_BINARY_DIR}/fonts/${font}.psf)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fonts)
    execute_process(COMMAND gzip -dc ${psf_gz} OUTPUT_FILE ${psf} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "cannot unpack ${psf_gz}")
    endif()
    file(READ ${psf} hex HEX)
    # PSF1 header: magic 36 04, mode, bytes per glyph; 256 glyphs follow.
    string(SUBSTRING "${hex}" 0 4 magic)
    if(NOT magic STREQUAL "3604")
      message(FATAL_ERROR "${psf_gz} is not a PSF1 font")
    endif()
    string(SUBSTRING "${hex}" 6 2 height_hex)
    math(EXPR height "0x${height_hex}")
    math(EXPR glyph_chars "256 * ${height} * 2")
    string(SUBSTRING "${hex}" 8 ${glyph_chars} glyphs)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," glyphs "${glyphs}")
    string(REPLACE "-" "_" ident "${font}")
    string(REPLACE "::" "_" file_prefix "${namespace}")
    set(out ${CMAKE_BINARY_DIR}/fonts/${file_prefix}_${ident}.cpp)
    # Written only when it changes, so that configuring again rebuilds nothing.
    file(CONFIGURE OUTPUT ${out} CONTENT "// Generated from ${psf_gz}; public domain.\n#include <cstdint>\nnamespace ${namespace} {\nextern const uint8_t ${ident}[256 * ${height}] = {${glyphs}};\n}\n" @ONLY)
    list(APPEND sources ${out})
  endforeach()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

set(FONT_SOURCES)
psf_font_sources(FONT_SOURCES pc::fonts Lat15-VGA8 Lat15-VGA16)
