// The sound server's client library hands its buffers between its threads
// by means ThreadSanitizer cannot see (it is not built for it), so the copies
// it makes look like races. Only what the libraries do among themselves is
// excused: the jacks, queues and clock, which SDL's threads call into, are
// built with the checks and stay checked.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libpulsecommon-*.so\n"
           "called_from_lib:libpulse.so.0\n"
           // SDL's sound-server backend keeps the default device's name
           // without a lock: its hot-plug thread replaces it (free) while
           // opening a default device compares it (strcmp). Nothing of ours
           // frees or compares strings across threads.
           "race_top:strcmp\n"
           "race_top:free\n";
}
