// SPDX-License-Identifier: Apache-2.0
// The control's LB records: --lb-file names a file of records as they travel, 86 bytes each,
// their numbers big-endian (bytes 0 to 3 the record's own number). It is read anew at each
// request, so records added to it while zemsim runs are sent from then on.
//   R_LB         all records, a series of S_LB telegrams of one record each, then T_FD
//   R_LB start   the records whose number (bytes 0 to 3) is at least the 32-bit start value
// Without --lb-file the control has no records (T_FD at once). 50 for a payload other than
// none or a start value, and for a file that no longer holds whole records. Needs a login.
// The control announces new records on its own with M_LB: --unsolicited M_LB@SECONDS, or a
// script's "send M_LB".
#include <fstream>
#include <iterator>

#include "sim/registry.h"
#include "sim/request.h"
#include "sim/wire_numbers.h"

namespace {

constexpr std::size_t kRecordSize = 86;
constexpr std::size_t kStartValueSize = 4;

bool read_records(const std::string& path, std::vector<SimBytes>& records, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    const SimBytes all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad() || all.size() % kRecordSize != 0) {
        error = path + " does not hold whole records of " + std::to_string(kRecordSize) + " bytes";
        return false;
    }
    records.clear();
    for (std::size_t at = 0; at < all.size(); at += kRecordSize) {
        records.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                             all.begin() + static_cast<std::ptrdiff_t>(at + kRecordSize));
    }
    return true;
}

bool check_records_file(const std::string& path, std::string& error) {
    std::vector<SimBytes> records;
    return read_records(path, records, error);
}

void serve_records(SimRequest& request) {
    const std::size_t given = request.payload_size();
    if (given != 0 && given != kStartValueSize) return request.answer_error(kCtlBadParameter);
    const std::uint32_t start = given == 0 ? 0 : sim_get_be32(request.payload());
    const std::string& path = request.session().setting("--lb-file");
    std::vector<SimBytes> records;
    std::string error;
    if (!path.empty() && !read_records(path, records, error)) {
        return request.answer_error(kCtlBadParameter);
    }
    std::vector<SimBytes> sent;
    for (SimBytes& record : records) {
        if (sim_get_be32(record.data()) >= start) sent.push_back(std::move(record));
    }
    request.answer_series("S_LB", std::move(sent));
}

const SimRegistration kRecords{SimHandler{"R_LB", SimAccess::kLoggedIn, &serve_records}};
const SimRegistration kRecordsFile{SimTopicOption{
    "--lb-file", "FILE", "the control's LB records, 86 bytes each, for R_LB (none without it)", 1,
    0, "", &check_records_file}};

}  // namespace
