/*
 * Gets the station's token from its file, or makes both when the file does not exist.
 * load_or_make_token() opens the file, checks through the open descriptor that it is a plain file
 * of this user's closed to others, and only then reads it and tests its form. make_token() is
 * reached only when the open fails with ENOENT, so a file that is refused for another reason is
 * left for the user to deal with and not replaced. token_matches() compares what a caller shows
 * with a token handed to it and keeps no state.
 */
#include "host/web/serve_token.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/host_error.h"
#include "host/write_all.h"

namespace host {

namespace {

// Each byte becomes two digits, so 16 bytes give the 32 digits that is_token() demands.
constexpr size_t kTokenBytes = 16;
constexpr size_t kTokenDigits = 2 * kTokenBytes;

// Lower case only, as fresh_token() writes it: a file with its digits changed to capitals is
// refused.
bool is_token(std::string_view s) {
    if (s.size() != kTokenDigits) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string fresh_token() {
    unsigned char bytes[kTokenBytes];
    // RAND_bytes returns 1 on success; with any other result the buffer must not be used, so no
    // token is made at all.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw HostError("no random numbers for the station's token");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    for (unsigned char b : bytes) {
        // The high half of the byte comes first: 0xA7 becomes "a7".
        s += kHex[b >> 4];
        s += kHex[b & 15];
    }
    // A plain memset of a buffer that is not read again may be dropped by the optimizer;
    // OPENSSL_cleanse is not.
    OPENSSL_cleanse(bytes, sizeof bytes);
    return s;
}

// A descriptor closed when this goes.
struct Fd {
    // Negative when the open failed. The struct can be copied, but a copy would close the same
    // descriptor a second time, so it is built in place and not passed on.
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

ServeToken make_token(const std::string& path) {
    // O_EXCL makes the open fail when the file has appeared since the caller looked, so two starts
    // at once cannot overwrite each other's token. The mode is given at creation, which leaves no
    // moment in which others could open the file.
    Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (file.fd < 0) throw HostError("--serve-token " + path + ": cannot be made (" + std::strerror(errno) + ")");
    ServeToken token{fresh_token(), true};
    const std::string line = token.text + "\n";
    int error = write_all(file.fd, line);
    // fsync reports errors that a write into the cache does not show. A failure takes the same
    // path as a failed write: the file is removed, so that the next start does not find half a
    // token and refuse it.
    if (error == 0 && ::fsync(file.fd) != 0) error = errno;
    if (error != 0) {
        ::unlink(path.c_str());
        throw HostError("--serve-token " + path + ": cannot be written (" + std::strerror(error) + ")");
    }
    return token;
}

}  // namespace

ServeToken load_or_make_token(const std::string& path) {
    // O_NOFOLLOW makes a symbolic link fail here. O_NONBLOCK keeps the open of a named pipe from
    // waiting for a writer; the pipe is then refused as not a plain file.
    Fd file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT) return make_token(path);
        throw HostError("--serve-token " + path + ": cannot be read (" + std::strerror(errno) + ")");
    }
    struct stat st{};
    // fstat asks about the open descriptor and not the path, so the file that is checked is the
    // one read below, even if the path is given to another file meanwhile.
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw HostError("--serve-token " + path + ": not a plain file");
    if (st.st_uid != ::geteuid())
        throw HostError("--serve-token " + path + ": belongs to another user");
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        throw HostError("--serve-token " + path + ": others may read or change it (chmod 600 " + path +
                        ", or remove it for a new token)");
    // Room for the digits, a line break and one byte more, which shows up a longer file: 33 digits
    // and a line break fill all 34 bytes, leave 33 after the break is removed, and are refused.
    char buffer[kTokenDigits + 2] = {};
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    // A failed read gives an empty text, which is_token() refuses like any other wrong content.
    std::string_view text(buffer, n > 0 ? size_t(n) : 0);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!is_token(text))
        throw HostError("--serve-token " + path + ": does not hold a token (32 hexadecimal digits); remove it for a new one");
    // `text` views the buffer, so it is copied into the token before the buffer is cleared.
    ServeToken token{std::string(text), false};
    OPENSSL_cleanse(buffer, sizeof buffer);
    return token;
}

// An empty token matches nothing; without that test an empty `shown` would equal it.
bool token_matches(std::string_view shown, std::string_view token) {
    // The length is no secret (it is the same for every station).
    if (shown.size() != token.size() || token.empty()) return false;
    // Needs both to be of equal length, which the test above has settled. The result tells only
    // equal (0) from different, not which is the greater.
    return CRYPTO_memcmp(shown.data(), token.data(), token.size()) == 0;
}

}  // namespace host
