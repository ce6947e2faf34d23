// SPDX-License-Identifier: Apache-2.0
// How a listing's entries are written: JSON lines that any parser takes whatever bytes the
// control sent, the control's names for its attribute bits, and the DOS time as ISO 8601.
#include "zem/listing.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ListingText, JsonLinesEscapeWhatJsonForbidsAndTakeTheControlsLettersAsUtf8) {
    struct Case {
        std::string name, json_name;
    };
    const Case cases[] = {
        {"CYCLE.SYS", "\"CYCLE.SYS\""},
        {"A\"B\\C", "\"A\\\"B\\\\C\""},
        {std::string("T\x01\x1f\x7f", 4), "\"T\\u0001\\u001f\x7f\""},
        {"\xc4"
         "BER.NC",
         "\"\xc3\x84"
         "BER.NC\""},  // ISO 8859-1 \xc4 is U+00C4
        {"", "\"\""},
    };
    for (const Case& c : cases) {
        ZemEntry entry;
        entry.name = c.name;
        entry.size = 7;
        entry.attributes = 0x10;
        EXPECT_EQ(zem_entry_json(entry, zem_default_attribute_names()),
                  "{\"name\":" + c.json_name +
                      ",\"size\":7,\"mtime\":null,\"attributes\":\"D\",\"dir\":true}")
            << c.name;
    }
}

TEST(ListingText, AttributeNamesComeFromTheControlsTable) {
    std::uint8_t table[128] = {};
    std::memcpy(table + 0 * 4, "RO", 2);
    std::memcpy(table + 4 * 4, "DIR", 3);
    std::memcpy(table + 7 * 4, "ABCD", 4);  // a name that fills its slot: no zero byte
    ZemAttributeNames names = zem_attribute_names(table);
    EXPECT_EQ(zem_attribute_text(0x01 | 0x10 | 0x80, names), "RO,DIR,ABCD");
    EXPECT_EQ(zem_attribute_text(0x02, names), "0x2");  // a bit the control gave no name
    EXPECT_EQ(zem_attribute_text(0x80000000u, names), "0x80000000");
    EXPECT_EQ(zem_attribute_text(0, names), "");
    EXPECT_EQ(zem_attribute_text(0x21, zem_default_attribute_names()), "R,A");
}

TEST(ListingText, DosTimesAsIsoLocalTime) {
    // 2024-03-05 14:07:08: date (44 << 9) | (3 << 5) | 5, time (14 << 11) | (7 << 5) | 4.
    EXPECT_EQ(zem_iso_time((44 << 9) | (3 << 5) | 5, (14 << 11) | (7 << 5) | 4),
              "2024-03-05T14:07:08");
    EXPECT_EQ(zem_iso_time(0, 0), "");  // no time known
}

}  // namespace
