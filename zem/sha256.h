// SPDX-License-Identifier: Apache-2.0
// SHA-256 (FIPS 180-4) of a backup's files, for the manifest and for verify's content check.
// Small and self-contained, so that the tool needs no cryptographic library for a checksum.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class ZemSha256 {
   public:
    ZemSha256();
    // Adds `size` bytes at `data`.
    void add(const void* data, std::size_t size);
    // The digest of everything added, as 64 lower-case hex digits. Ends the sum: add nothing
    // after it.
    std::string hex();

   private:
    void block(const std::uint8_t* data);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pending_size_ = 0;
    std::uint64_t total_ = 0;
};

// The SHA-256 of the local file at `path` as hex; false when it cannot be read to its end,
// with errno set.
bool zem_sha256_of_file(const std::string& path, std::string& hex);
