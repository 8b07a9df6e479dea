#include "sbcard/sbcard.h"

uint16_t iobase = 0x220;
uint8_t irq = 0;
uint8_t dma = 0;
uint8_t dma16 = 0;
uint16_t rb = 0;
volatile int32_t ra = 0;
int16_t basesamplerate = 5000;
int16_t decim = 1;
// Written once at start-up, before the program's own mixer setting, and
// written back once at a normal exit.
uint8_t sb16paras[24];

volatile uint16_t swapcount = 0;
uint16_t swapmon = 0;
uint16_t bcount = 0;
uint16_t boff = 0;
int16_t recbuf = 256;
uint8_t* data = nullptr;
int16_t* ip = nullptr;
uint32_t physical = 0;
