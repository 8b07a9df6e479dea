#pragma once
// The station's token: whoever shows it may operate the station from a web
// browser. 128 random bits as 32 hexadecimal digits, made at the first start
// and kept in a file only its owner may read (mode 0600); a file that others
// may read, or that is not a plain file of the owner's, is refused rather
// than trusted.
#include <string>
#include <string_view>

namespace host {

struct ServeToken {
    std::string text;   // 32 hexadecimal digits
    bool made = false;  // made by this start (the file did not exist)
};

// Reads the token from `path`, or makes the file with a new one when there
// is none. Throws HostError, naming the file but never its contents.
ServeToken load_or_make_token(const std::string& path);

// Whether `shown` is the token, in a time that does not depend on where the
// two first differ.
bool token_matches(std::string_view shown, std::string_view token);

}  // namespace host
