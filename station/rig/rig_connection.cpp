/*
 * Drives hamlib for one rig: a handle is made, configured and opened, used to set the push-to-talk
 * line and read the dial, then closed and freed. Failures travel as strings, empty meaning
 * success, with hamlib's text flattened to one line. Setting the line or reading the dial needs a
 * successful open() first, as both work on the handle it leaves in rig_. The model list and lookup
 * need no open rig; they load hamlib's backends themselves.
 */
#include "station/rig/rig_connection.h"

#include <hamlib/rig.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

namespace host {

namespace {

// How long one exchange with the rig may take: short, so that the guardian
// is back at its pipe quickly when the terminal goes away.
constexpr int kRigTimeoutMs = 400;

// Hamlib's reasons come with runs of blanks and line breaks.
std::string trimmed(const char* text) {
    // A blank is kept only after a non-blank, so "\n IO  error\r\n" becomes "IO error"; null gives
    // an empty string.
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        char c = (*p == '\n' || *p == '\r' || *p == '\t') ? ' ' : *p;
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Null, as for vox, makes open() leave hamlib's push-to-talk settings alone.
const char* ptt_type_name(PttMethod m) {
    switch (m) {
    case PttMethod::rts: return "RTS";
    case PttMethod::dtr: return "DTR";
    case PttMethod::cm108: return "CM108";
    case PttMethod::cat: return "RIG";
    default: return nullptr;
    }
}

}  // namespace

std::string RigConnection::open() {
    close();
    // Hamlib needs a handle even when only a PTT line is keyed, so model 0 opens the dummy.
    const int model = settings_.model > 0 ? settings_.model : kDummyRigModel;
    rig_ = rig_init(rig_model_t(model));
    if (!rig_) return "hamlib does not know this model";
    if (!settings_.port.empty()) {
        std::snprintf(rig_->state.rigport.pathname, sizeof rig_->state.rigport.pathname, "%s",
                      settings_.port.c_str());
    } else if (model == kNetworkRigModel) {
        std::snprintf(rig_->state.rigport.pathname, sizeof rig_->state.rigport.pathname, "%s",
                      "localhost:4532");
    }
    if (settings_.speed > 0) rig_->state.rigport.parm.serial.rate = settings_.speed;
    rig_->state.rigport.timeout = kRigTimeoutMs;
    // Retries would hold the caller for several timeouts in a row when the rig is silent.
    rig_->state.rigport.retry = 0;
    if (const char* type = ptt_type_name(settings_.ptt)) {
        // With rts, port /dev/ttyUSB0 and no ptt_port, RTS of /dev/ttyUSB0 itself is keyed.
        std::string line = settings_.ptt_port.empty() ? settings_.port : settings_.ptt_port;
        int e = rig_set_conf(rig_, rig_token_lookup(rig_, "ptt_type"), type);
        if (e == RIG_OK && settings_.ptt != PttMethod::cat && !line.empty()) e = rig_set_conf(rig_, rig_token_lookup(rig_, "ptt_pathname"), line.c_str());
        if (e != RIG_OK) return std::string("the PTT line cannot be set up: ") + trimmed(rigerror2(e));
    }
    int e = rig_open(rig_);
    if (e != RIG_OK) {
        // Freed and nulled here, so that is_open() is false and a later close() does nothing.
        rig_cleanup(rig_);
        rig_ = nullptr;
        return trimmed(rigerror2(e));
    }
    return {};
}

void RigConnection::close() {
    if (!rig_) return;
    rig_close(rig_);
    rig_cleanup(rig_);
    rig_ = nullptr;
}

std::string RigConnection::set_ptt(bool on) {
    if (!rig_) return "the rig is not open";
    int e = rig_set_ptt(rig_, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF);
    return e == RIG_OK ? std::string() : trimmed(rigerror2(e));
}

std::string RigConnection::read_dial(std::string& why) {
    freq_t hz = 0;
    int e = rig_get_freq(rig_, RIG_VFO_CURR, &hz);
    if (e != RIG_OK) {
        why = trimmed(rigerror2(e));
        return {};
    }
    rmode_t mode = RIG_MODE_NONE;
    pbwidth_t width = 0;
    const char* mode_name = "";
    // A failed mode read is no error: the frequency still goes out, as in "freq 14074000 -".
    if (rig_get_mode(rig_, RIG_VFO_CURR, &mode, &width) == RIG_OK) mode_name = rig_strrmode(mode);
    char line[96];
    std::snprintf(line, sizeof line, "freq %.0f %s", double(hz), mode_name && *mode_name ? mode_name : "-");
    return line;
}

std::string release_once(const RigSettings& settings) {
    rig_set_debug(RIG_DEBUG_NONE);
    RigConnection rig(settings);
    std::string why = rig.open();
    // The release is tried only on an opened rig, so the first failure is the one returned; the
    // destructor closes the rig.
    if (why.empty()) why = rig.set_ptt(false);
    return why;
}

std::string RigSettings::describe() const {
    std::ostringstream s;
    if (model > 0) {
        s << "rig " << model;
        // Must name the same default address that open() fills in.
        std::string where = port.empty() && model == kNetworkRigModel ? "localhost:4532" : port;
        if (!where.empty()) s << " (" << where << ")";
    } else {
        s << "the PTT line";
        if (!ptt_port.empty()) s << " " << ptt_port;
    }
    return s.str();
}

bool rig_model_known(int model) {
    rig_set_debug(RIG_DEBUG_NONE);
    rig_load_all_backends();
    return rig_get_caps(rig_model_t(model)) != nullptr;
}

std::string rig_models() {
    rig_set_debug(RIG_DEBUG_NONE);
    rig_load_all_backends();
    std::ostringstream out;
    rig_list_foreach(
        [](const rig_caps* caps, rig_ptr_t data) -> int {
            auto& o = *static_cast<std::ostringstream*>(data);
            char line[160];
            std::snprintf(line, sizeof line, "%6u  %s %s\n", unsigned(caps->rig_model), caps->mfg_name,
                          caps->model_name);
            o << line;
            // Nonzero keeps hamlib iterating; 0 would end the list after this model.
            return 1;
        },
        &out);
    // Hamlib lists its backends in its own order; sorted by number they
    // are easier to look up.
    std::istringstream in(out.str());
    std::vector<std::pair<unsigned, std::string>> rows;
    // stoul skips the padding and stops after the digits, so rows sort by number, not as text.
    for (std::string row; std::getline(in, row);) rows.emplace_back(unsigned(std::stoul(row)), row);
    std::sort(rows.begin(), rows.end());
    std::string sorted = "  model  maker and rig\n";
    for (auto& [n, row] : rows) sorted += row + "\n";
    return sorted;
}

}  // namespace host
