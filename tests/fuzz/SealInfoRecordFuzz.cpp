// The seal information record built from what the key and the picture give: any user id, any
// names, any printed size (NaN and infinities included).

#include <cstring>

#include "fuzz/FuzzInput.h"
#include "seal/SealInfoRecord.h"

using namespace pj::seal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pj::fuzz::FuzzInput in(data, size);
    SealInfoFields fields;
    fields.pictureLength = in.U32();
    fields.printedWidth = in.Double();
    fields.printedHeight = in.Double();
    fields.sealName = in.Text();
    const std::size_t fieldSize = in.Byte();
    const std::vector<char> userId = in.Rest();
    const std::size_t field = fieldSize < userId.size() ? fieldSize : userId.size();

    const UserIdParts parts = SplitUserId(userId.data(), field);
    PJ_FUZZ_CHECK(parts.textLength <= field);
    PJ_FUZZ_CHECK(parts.tailLength <= parts.textLength);
    PJ_FUZZ_CHECK(parts.prefix.size() < kRecordTextField);
    fields.holder = parts.prefix;

    const SealInfoRecord record = BuildSealInfoRecord(fields);
    PJ_FUZZ_CHECK(RecordInteger(record, kRecordSizeOffset) == static_cast<std::int32_t>(kSealInfoRecordSize));
    PJ_FUZZ_CHECK(static_cast<std::uint32_t>(RecordInteger(record, kRecordPictureLengthOffset)) == fields.pictureLength);
    PJ_FUZZ_CHECK(RecordInteger(record, kRecordWidthOffset) == TruncateToInt32(fields.printedWidth));
    PJ_FUZZ_CHECK(record[kRecordMarkOffset] == 'Y');
    // Every text ends inside its field.
    for (std::size_t at : {kRecordHolderCopyOffset, kRecordSealNameOffset, kRecordHolderOffset}) {
        PJ_FUZZ_CHECK(std::memchr(record.data() + at, '\0', kRecordTextField) != nullptr);
    }
    return 0;
}
