/*
 * Records file changes and condenses the recent ones into rates and averages. recordEvent stamps
 * each event and measures its file at once, since the file may be gone later; computeWindow first
 * discards old records, then makes one pass over the rest. Both use the same clock, so ages are
 * comparable.
 */
#include "shield/FileActivityBuffer.h"

#include <algorithm>
#include <system_error>

#include "shield/FileExtension.h"

namespace quillvex {
namespace {

std::uint64_t lengthOf(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overloads report failure without throwing, so a vanished file simply counts
    // as length 0.
    if (!std::filesystem::is_regular_file(path, error)) return 0;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

FileActivityBuffer::FileActivityBuffer(ShieldClock clock) : clock_(std::move(clock)) {}

void FileActivityBuffer::recordEvent(const DirectoryEvent& event) {
    records_.push_back(FileActivityRecord{clock_(), event.kind, event.path, lengthOf(event.path)});
}

SlidingWindowFeatures FileActivityBuffer::computeWindow() {
    const ShieldTime now = clock_();
    const ShieldTime keptFrom = now - kRetention;
    // A record exactly 10 seconds old is still kept.
    std::erase_if(records_, [&](const FileActivityRecord& r) { return r.time < keptFrom; });

    const ShieldTime windowStart = now - kWindowLength;
    double writes = 0, deletes = 0, moves = 0, events = 0, unknown = 0, sized = 0, kib = 0;
    for (const auto& record : records_) {
        if (!(record.time > windowStart)) continue;
        ++events;
        switch (record.kind) {
            case DirectoryEventKind::create:
            case DirectoryEventKind::modify:
                ++writes;
                break;
            case DirectoryEventKind::remove:
                ++deletes;
                break;
            case DirectoryEventKind::move:
                ++moves;
                break;
        }
        if (hasUnknownExtension(pathText(record.path))) ++unknown;
        if (record.size > 0) {
            ++sized;
            kib += static_cast<double>(record.size) / 1024.0;
        }
    }
    constexpr double seconds = static_cast<double>(kWindowLength.count());
    SlidingWindowFeatures features;
    // Ten creates and modifies in the window give 10 / 5 = 2.0 writes per second.
    features.writeRate = writes / seconds;
    features.deleteRate = deletes / seconds;
    features.renameRate = moves / seconds;
    // A share from 0 to 1: one unknown extension among four events gives 0.25.
    features.extensionEntropy = events > 0 ? unknown / events : 0.0;
    // Mean KiB over records with a non-zero length: 1024, 2048 and 0 bytes give 3 / 2 = 1.5.
    features.sizeDifference = sized > 0 ? kib / sized : 0.0;
    return features;
}

}  // namespace quillvex
