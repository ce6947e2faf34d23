// SPDX-License-Identifier: Apache-2.0
// The link layer's timing record, its current port and the small queries on that port.
#include "link/errors.h"
#include "link/link.h"
#include "serial/com.h"

LinkParams link_params;
std::int16_t link_current_port = 0;

int link_overrun() {
    std::int16_t result = com_overrun(link_current_port);
    return result > 0 ? result : 0;
}

void link_get_stats(std::uint16_t destination[2]) {
    destination[0] = link_params.overrun_errors;
    destination[1] = link_params.checksum_errors;
}

void link_reset_stats() {
    link_params.overrun_errors = 0;
    link_params.checksum_errors = 0;
}

void link_flush() {
    com_flush_rx(link_current_port);
}

std::int16_t link_port() {
    return link_current_port;
}

std::uint16_t link_rx_empty() {
    std::int16_t empty = com_rx_empty(link_current_port);
    if (empty < 0) return kLinkNotReady;
    return empty == 1 ? 1 : 0;
}
