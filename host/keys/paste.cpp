#include "host/keys/paste.h"

#include "host/keys/bios_code.h"

namespace host {

Paste paste_of(const char* utf8) {
    Paste paste;
    if (!utf8) return paste;
    // Every byte of a longer UTF-8 sequence lies above ASCII: byte by byte
    // is character by character for what is kept.
    for (const char* p = utf8; *p; ++p) {
        const auto ch = static_cast<unsigned char>(*p);
        if (ch < 32 || ch > 126) continue;
        ++paste.printable;
        if (paste.codes.size() < Paste::kLimit) paste.codes.push_back(uint16_t(us_scan_of(char(ch)) << 8 | ch));
    }
    return paste;
}

std::string paste_note(const Paste& paste) {
    if (paste.codes.size() == paste.printable) return "";
    return "pasted " + std::to_string(paste.codes.size()) + " of " + std::to_string(paste.printable) +
           " characters, the line's limit";
}

}  // namespace host
