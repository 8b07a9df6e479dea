/*
 * One mutex guards both text and callback, so once connect(nullptr) returns no notify is running
 * or will run; setting an equal suffix wakes nobody.
 */
#include "host/window/title_suffix.h"

#include <utility>

namespace host {

void TitleSuffix::set(std::string suffix) {
    std::lock_guard lock(mutex_);
    if (suffix == suffix_) return;
    suffix_ = std::move(suffix);
    if (notify_) notify_();
}

std::string TitleSuffix::get() const {
    std::lock_guard lock(mutex_);
    return suffix_;
}

void TitleSuffix::connect(std::function<void()> notify) {
    std::lock_guard lock(mutex_);
    notify_ = std::move(notify);
}

}  // namespace host
