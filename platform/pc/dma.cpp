#include "platform/pc/dma.h"

namespace pc {

void DmaControllers::attach(PortBus&) {}
uint8_t DmaControllers::read_port(uint16_t) { return 0xFF; }
void DmaControllers::write_port(uint16_t, uint8_t) {}

}  // namespace pc
