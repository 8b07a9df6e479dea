#pragma once
// The card's input jack with the reader listening in: every sample the card
// takes goes to the reader as well, unchanged.
#include <memory>

#include "platform/pc/audio_jack.h"
#include "station/reader/line_reader.h"

namespace host {

class ReaderJack : public pc::InputJack {
public:
    ReaderJack(std::shared_ptr<pc::InputJack> jack, std::shared_ptr<LineReader> reader)
        : jack_(std::move(jack)), reader_(std::move(reader)) {}
    void read(int rate_hz, float* out, size_t count) override {
        jack_->read(rate_hz, out, count);
        if (rate_hz > 0) reader_->samples(rate_hz, out, count);
    }
    bool exhausted() const override { return jack_->exhausted(); }

private:
    std::shared_ptr<pc::InputJack> jack_;
    std::shared_ptr<LineReader> reader_;
};

}  // namespace host
