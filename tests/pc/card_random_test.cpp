// Random port traffic on the card and the DMA controllers, with time passing:
// whatever a program writes, the chips stay within memory and their own
// buffers, time goes on, and the card never reports an event in the past.
#include <gtest/gtest.h>

#include <random>

#include "card_fixture.h"

namespace {

TEST(SoundCardRandom, SurvivesRandomRegisterTraffic) {
    std::mt19937 rng(20240611);
    auto jack = std::make_shared<cardtest::RampJack>();
    auto out = std::make_shared<cardtest::RecordingOutput>();
    auto tap = std::make_shared<cardtest::RecordingTap>();
    cardtest::Card c({}, cardtest::Card::with_jacks(jack, out, tap));
    c.install_isr();
    // Ports worth hitting: the card's, the DMA controllers' and the pages.
    std::vector<uint16_t> ports;
    for (uint16_t p = 0; p < 16; ++p) ports.push_back(uint16_t(c.base + p));
    for (uint16_t p = 0x00; p <= 0x0F; ++p) ports.push_back(p);
    for (uint16_t p = 0xC0; p <= 0xDF; ++p) ports.push_back(p);
    for (uint16_t p : {0x83, 0x87, 0x8B, 0x89}) ports.push_back(p);
    // Values biased toward the ones that start things.
    const uint8_t likely[] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x41, 0x54, 0x58, 0x82, 0xB6, 0xBE, 0xC6,
                              0xCE, 0xD5, 0xD6, 0xD9, 0xE1, 0xFF};
    for (int i = 0; i < 20000; ++i) {
        const uint16_t port = ports[rng() % ports.size()];
        const uint8_t value = (rng() & 1) ? likely[rng() % std::size(likely)] : uint8_t(rng());
        switch (rng() % 4) {
        case 0:
            c.m.in(port);
            break;
        case 1:
        case 2:
            c.m.out(port, value);
            break;
        default:
            c.step_us(rng() % 3000);
            break;
        }
        const pc::Nanos next = c.card().next_event();
        ASSERT_TRUE(next == pc::kNever || next > c.m.now()) << "step " << i;
    }
    c.step_us(2'000'000);
}

}  // namespace
