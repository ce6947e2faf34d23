// SPDX-License-Identifier: Apache-2.0
#include "serial/port_table.h"

#include "platform/com_ports.h"

// Holds the port blocks shared by the driver, and gives each valid index a non-zero base address.
PortBlock com_ports[kComPortCount];

std::uint16_t com_port_base(int index) {
    std::uint16_t word = plat_com_base_word(index);
    if (index < 0 || index >= kComPortCount) return 0;
    return word != 0 ? word : kComDefaultBase[index];
}
