// SPDX-License-Identifier: Apache-2.0
// Writing the control's memory (C_MB): the control has --memory-size bytes of memory that the
// PC may write, from address 0 on.
//   C_MB address (32-bit), count, count data bytes
//        T_OK when the whole block lies in that memory; 52 ("Wrong memory address") when it
//        does not; 50 for a count over 247 or a payload that does not hold the count's bytes.
// Needs a login.
#include "sim/registry.h"
#include "sim/request.h"
#include "sim/wire_numbers.h"

namespace {

constexpr std::size_t kHeader = 5;  // address, count
constexpr std::uint8_t kMaxCount = 247;

void serve_memory_block(SimRequest& request) {
    if (request.payload_size() < kHeader) return request.answer_error(kCtlBadParameter);
    const std::uint32_t address = sim_get_be32(request.payload());
    const std::uint8_t count = request.payload()[4];
    if (count > kMaxCount || request.payload_size() != kHeader + count) {
        return request.answer_error(kCtlBadParameter);
    }
    const auto size = static_cast<std::uint64_t>(request.session().setting_number("--memory-size"));
    if (address >= size || count > size - address) return request.answer_error(kCtlWrongAddress);
    request.answer_ok();
}

const SimRegistration kMemoryBlock{SimHandler{"C_MB", SimAccess::kLoggedIn, &serve_memory_block}};
const SimRegistration kMemorySize{
    SimTopicOption{"--memory-size", "N", "bytes of the control's memory that C_MB may write", 1,
                   0xFFFFFFFFL, "65536"}};

}  // namespace
