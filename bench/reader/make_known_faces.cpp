// Writes station/reader/known_faces.cpp: the glyph cells of the bitmap faces
// the reader's bank is built on, read from the console and X11 fonts Debian
// ships and set in 14 rows as the stand-in stations set them, at each face's
// fixed pitch (the bank trims them to their ink and keeps the bearings).
//
//   reader-known-faces OUTPUT.cpp
//
// The faces the reader's benchmark holds out are none of these, nor of
// their sizes in another weight or slant.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "station/reader/glyph_bank.h"
#include "support/hell_station.h"

namespace {

struct Face {
    const char* name;
    bool console;  // a console font, else an X11 one
};

// The training faces. Held out (never here): X11 6x13, 7x13, 7x14, 8x13 and
// 9x15 in every weight and slant, clR7x14, clB8x13, and the console fonts
// Lat15-Fixed13 and Lat15-Fixed15.
constexpr Face kFaces[] = {
    {"Lat15-Fixed14", true},      {"Lat15-Fixed16", true},        {"Lat15-VGA14", true},
    {"Lat15-VGA16", true},        {"Lat15-Terminus14", true},
    {"Lat15-Terminus16", true},   {"Lat15-TerminusBold14", true}, {"Lat15-TerminusBold16", true},
    {"Lat15-TerminusBoldVGA14", true},
    {"5x7", false},    {"5x8", false},     {"6x9", false},     {"6x10", false},    {"6x12", false},
    {"8x16", false},   {"9x18", false},    {"9x18B", false},   {"10x20", false},   {"12x13ja", false},
    {"clR5x10", false}, {"clR6x10", false}, {"clR6x12", false}, {"clR6x13", false}, {"clR7x10", false},
    {"clR7x12", false}, {"clR8x10", false}, {"clR8x12", false}, {"clR8x14", false}, {"clR8x16", false},
    {"clR9x15", false}, {"clB6x10", false}, {"clB6x12", false}, {"clB8x10", false}, {"clB8x12", false},
    {"clB8x14", false}, {"clB8x16", false}, {"clB9x15", false}, {"clI6x12", false},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: reader-known-faces OUTPUT.cpp\n");
        return 2;
    }
    std::string out =
        "// Made by scripts/make-known-faces from the console and X11 bitmap fonts\n"
        "// Debian ships; do not edit. Each face: for each character the reader\n"
        "// knows, its cell's width in columns, then all the cells' columns (14\n"
        "// values each, bit k the k-th value sent, the bottom row first).\n"
        "#include \"station/reader/known_faces.h\"\n\nnamespace host {\n\nnamespace {\n\n";
    std::string table = "}  // namespace\n\nconst KnownFace kKnownFaces[] = {\n";
    int index = 0;
    for (const Face& face : kFaces) {
        hell::StationFont font;
        try {
            font = face.console ? hell::console_station_font(face.name, false) : hell::x11_station_font(face.name, false);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "reader-known-faces: %s\n", e.what());
            return 1;
        }
        std::string widths, columns;
        for (size_t i = 0; i < font.glyphs.size(); ++i) {
            // A tilde of another font is a tilde; the program's is its
            // tune-up block, which no other station sends as text.
            const bool tilde = host::kReadableCharacters[i] == '~';
            const auto& cell = font.glyphs[i];
            widths += std::to_string(tilde ? 0 : cell.size()) + ",";
            if (!tilde)
                for (uint16_t c : cell) columns += std::to_string(c) + ",";
        }
        const std::string id = std::to_string(index++);
        out += "const uint8_t widths" + id + "[] = {" + widths + "};\n";
        out += "const uint16_t columns" + id + "[] = {" + columns + "};\n";
        table += "    {\"" + std::string(face.name) + "\", widths" + id + ", columns" + id + "},\n";
    }
    table += "};\n\nconst size_t kKnownFaceCount = sizeof kKnownFaces / sizeof kKnownFaces[0];\n\n}  // namespace host\n";
    std::ofstream file(argv[1]);
    file << out << "\n" << table;
    if (!file) {
        std::fprintf(stderr, "reader-known-faces: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
