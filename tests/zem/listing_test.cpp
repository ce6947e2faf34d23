// How a listing's entries are written: JSON strings that any parser takes whatever bytes the
// control sent, the control's names for its attribute bits, and the DOS time as ISO 8601.
#include "zem/listing.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ListingText, JsonStringsEscapeWhatJsonForbidsAndShowCodePageAsUtf8) {
    struct Case {
        std::string text, json;
    };
    const Case cases[] = {
        {"CYCLE.SYS", "\"CYCLE.SYS\""},
        {"A\"B\\C", "\"A\\\"B\\\\C\""},
        {std::string("T\x01\x1f\x7f", 4), "\"T\\u0001\\u001f\\u007f\""},
        {"\x8e"
         "BER.NC",
         "\"\xc3\x84"
         "BER.NC\""},  // code page 437 Ä
        {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(zem_json_string(c.text), c.json) << c.text;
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
