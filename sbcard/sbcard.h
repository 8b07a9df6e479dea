#pragma once
// The sound card driver: DSP and mixer access, card discovery, the capture
// and playback engines and their interrupt handler.
#include <cstdint>

extern uint16_t iobase;          // the card's base port, found by discovery
extern uint8_t irq;              // its interrupt line: 2, 5, 7 or 10
extern uint8_t dma;              // capture DMA channel
extern uint8_t dma16;            // playback DMA channel
extern uint16_t rb;              // DSP minor version, kept, never tested
extern volatile int32_t ra;      // the reset delay's loop counter
extern int16_t basesamplerate;   // Hz, set by a mode before an engine start
extern int16_t decim;            // how far getdat steps per sample (1 or 2)
extern uint8_t sb16paras[24];    // mixer registers 0x30-0x47 as found at start-up

// Engine state, shared by capture and playback (one runs at a time).
extern volatile uint16_t swapcount;  // halves completed since the start; only sbisr writes it
extern uint16_t swapmon;             // the swapcount getdat/putdat last acted on
extern uint16_t bcount;              // next sample within the current half
extern uint16_t boff;                // first sample of the current half in the ring
extern int16_t recbuf;               // capture block length in samples
extern uint8_t* data;                // the DMA buffer, as bytes
extern int16_t* ip;                  // the same buffer, as samples
extern uint32_t physical;            // its physical address

void dspwrite(uint8_t c);
uint8_t dspread();
void mixerwrite(uint8_t addr, uint8_t dat);
uint8_t mixerread(uint8_t addr);
void save_sb16_paras(uint8_t* paras);
void restore_sb16_paras(const uint8_t* paras);

void detectdsp(bool playback);

void initdsp_rx();
int getdat();
void setrxdn();

void initdsp_tx();
void putdat(int i);
void settxdn();

void sbisr();

// The interrupt vector and mask bit that the first engine start found,
// put back by the exit sequence.
void restore_interrupt_line();
