/*
 * Turns a VaultIndex into JSON text and back. Encoding appends the members straight to one string,
 * without building a document tree. Decoding lets the JSON parser call a state machine that fills
 * the index as values arrive and collects the lineage separately, to be set once parsing has
 * succeeded. Unknown members are skipped at the top level and inside an entry, while a known
 * member of the wrong type stops the parse. The reason is left in the builder's error text, which
 * decode() throws as an IndexFormatError. The UTF-8 check at the end works independently of both
 * directions.
 */
#include "store/VaultIndexCodec.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <vector>

#include "store/Uuid.h"

namespace quillvex {
namespace {

// ---------------------------------------------------------------- encoding

void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Plain bytes are copied in whole runs, and a run is flushed when a byte needs escaping. For
    // the three characters a"b, the run "a" goes out at i = 1, then the escaped quote, and the "b"
    // from runStart = 2 goes out after the loop.
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up pass unchanged, so UTF-8 text stays as it is. The cast to unsigned
        // char matters: as negative chars they would compare below 0x20 and be escaped one by one.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, runStart, i - runStart);
        runStart = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0x0F];
        }
    }
    out.append(text, runStart, text.size() - runStart);
    out += '"';
}

void appendNumber(std::string& out, std::uint64_t value) {
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error
    // code needs no check.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// ---------------------------------------------------------------- decoding

using Json = nlohmann::json;

/// Builds the index straight from parser events: nlohmann's ordered_json would keep the
/// order too, but its member lookup is linear, which makes parsing a large index quadratic.
class IndexBuilder : public nlohmann::json_sax<Json> {
  public:
    // The index is held by reference and filled during the parse, so it must outlive the builder
    // and may be half filled after a failure.
    explicit IndexBuilder(VaultIndex& index) : index_(index) {}

    std::string error;
    /// The lineage members, kept aside until the end so that their order does not matter.
    VaultIndex::Lineage lineage;

    bool null() override { return scalar("null"); }
    bool boolean(bool) override { return scalar("a boolean"); }
    // The parser reports integers with a minus sign here and the others through number_unsigned().
    // A size of -0 therefore arrives here as 0 and is accepted.
    bool number_integer(number_integer_t value) override {
        if (state_ == State::EntryMember && member_ == "size") {
            if (value < 0) return fail("the size of " + path_ + " is negative");
            entry_.size = static_cast<std::uint64_t>(value);
            return next();
        }
        return number(std::to_string(value));
    }
    bool number_unsigned(number_unsigned_t value) override {
        if (state_ == State::EntryMember && member_ == "size") {
            entry_.size = value;
            return next();
        }
        // The generation is taken here alone, so a negative or fractional one falls through to
        // number() and is refused as a wrong type.
        if (state_ == State::TopMember && member_ == "generation") {
            lineage.generation = value;
            return next();
        }
        return number(std::to_string(value));
    }
    // Also receives integers too large for 64 bits, so such a size is refused like a fraction, and
    // so is 1e3. The source text is passed on rather than the double, which keeps a version of 1.0
    // spelled that way.
    bool number_float(number_float_t, const string_t& text) override {
        if (state_ == State::EntryMember && member_ == "size") {
            return fail("the size of " + path_ + " is not a whole number");
        }
        return number(text);
    }
    bool string(string_t& value) override {
        switch (state_) {
            // List items leave the state alone, since more may follow; end_array() returns to the
            // top object.
            case State::DirectoryList:
                index_.addDirectory(std::move(value));
                return true;
            case State::AncestorList:
                lineage.ancestors.push_back(std::move(value));
                return true;
            case State::TopMember:
                if (member_ == "revision") {
                    lineage.revision = std::move(value);
                    return next();
                }
                return scalar("a string");
            case State::EntryMember:
                if (member_ == "uuid") {
                    // Checked on the way in because encode() writes uuids without escaping them.
                    if (!Uuid::isCanonical(value))
                        return fail("the uuid of " + path_ + " is invalid");
                    entry_.uuid = std::move(value);
                    return next();
                }
                if (member_ == "lastModified") {
                    entry_.lastModified = std::move(value);
                    return next();
                }
                return scalar("a string");
            default:
                return scalar("a string");
        }
    }
    // JSON text has no binary values; the override is there because the parser interface demands
    // it.
    bool binary(binary_t&) override { return fail("binary data"); }

    bool start_object(std::size_t) override {
        switch (state_) {
            case State::Start:
                state_ = State::Top;
                return true;
            case State::TopMember:
                if (member_ == "files") {
                    state_ = State::FileMap;
                    return true;
                }
                return container();
            case State::FileMember:
                // Starts from a fresh entry, so that a size or time from the previous file cannot
                // carry over into one that lacks it.
                entry_ = FileEntry{};
                state_ = State::Entry;
                return true;
            default:
                return container();
        }
    }
    bool end_object() override {
        switch (state_) {
            case State::Skip:
                return leaveSkipped();
            case State::Entry:
                // The uuid is the one member an entry must have: {"size":5} is refused, while a
                // missing size or lastModified keeps its default.
                if (entry_.uuid.empty()) return fail("the entry of " + path_ + " has no uuid");
                // Both members can be moved from: key() sets the path again and start_object()
                // resets the entry before their next use.
                index_.putFile(std::move(path_), std::move(entry_));
                state_ = State::FileMap;
                return true;
            case State::FileMap:
                state_ = State::Top;
                return true;
            case State::Top:
                state_ = State::Done;
                return true;
            default:
                return fail("an unexpected end of object");
        }
    }
    bool start_array(std::size_t) override {
        if (state_ == State::TopMember && member_ == "directories") {
            state_ = State::DirectoryList;
            return true;
        }
        if (state_ == State::TopMember && member_ == "ancestors") {
            state_ = State::AncestorList;
            return true;
        }
        return container();
    }
    bool end_array() override {
        // Skipped arrays and objects share one depth counter; the parser has already made sure
        // that the brackets match.
        if (state_ == State::Skip) return leaveSkipped();
        if (state_ == State::DirectoryList || state_ == State::AncestorList) {
            state_ = State::Top;
            return true;
        }
        return fail("an unexpected end of array");
    }
    bool key(string_t& name) override {
        switch (state_) {
            case State::Top:
                member_ = std::move(name);
                state_ = State::TopMember;
                return true;
            case State::FileMap:
                path_ = std::move(name);
                state_ = State::FileMember;
                return true;
            case State::Entry:
                member_ = std::move(name);
                state_ = State::EntryMember;
                return true;
            // Names inside a skipped value are ignored, so a "uuid" nested in an unknown member
            // cannot reach the entry.
            case State::Skip:
                return true;
            default:
                return fail("an unexpected member");
        }
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& e) override {
        error = "not valid JSON at byte " + std::to_string(position) + " (" + e.what() + ")";
        return false;
    }

  private:
    // The states ending in Member mean that a name has been read and its value is awaited; Top,
    // FileMap and Entry mean that the object is between members.
    enum class State {
        Start,
        Top,
        TopMember,
        FileMap,
        FileMember,
        Entry,
        EntryMember,
        DirectoryList,
        AncestorList,
        Skip,
        Done
    };

    // Returning false from a parser event ends the parse, so the first reason is the one reported.
    bool fail(std::string why) {
        error = std::move(why);
        return false;
    }

    /// A value has been read: return to the object that holds it.
    bool next() {
        if (state_ == State::TopMember)
            state_ = State::Top;
        else if (state_ == State::EntryMember)
            state_ = State::Entry;
        return true;
    }

    // The version is kept as number text, which encode() writes back unquoted. A quoted version
    // ends in scalar() as a wrong type.
    bool number(const std::string& text) {
        if (state_ == State::TopMember && member_ == "version") {
            index_.setVersion(text);
            return next();
        }
        return scalar("a number");
    }

    /// A scalar where none of the known members expects it: fine inside an unknown member,
    /// a wrong type anywhere else.
    bool scalar(const char* kind) {
        if (state_ == State::Skip) return true;
        if (state_ == State::TopMember && !isKnownTopMember()) return next();
        if (state_ == State::EntryMember && !isKnownEntryMember()) return next();
        return fail(wrongType(kind));
    }

    /// An object or array: skipped inside an unknown member, a wrong type elsewhere.
    bool container() {
        if (state_ == State::Skip) {
            ++skipDepth_;
            return true;
        }
        const bool unknown = (state_ == State::TopMember && !isKnownTopMember()) ||
                             (state_ == State::EntryMember && !isKnownEntryMember());
        if (!unknown) return fail(wrongType("an object or array"));
        // Remembers which object's member is being skipped. For "x":{"a":[1]} the depth goes 1, 2,
        // 1, 0, and at 0 the state returns to TopMember, from which next() moves on to Top.
        skipReturn_ = state_;
        skipDepth_ = 1;
        state_ = State::Skip;
        return true;
    }

    bool leaveSkipped() {
        if (--skipDepth_ == 0) {
            state_ = skipReturn_;
            return next();
        }
        return true;
    }

    // Must name each top-level member that the events handle: one missing here would have a value
    // of the wrong type skipped silently instead of refused.
    bool isKnownTopMember() const {
        return member_ == "version" || member_ == "files" || member_ == "directories" ||
               member_ == "generation" || member_ == "revision" || member_ == "ancestors";
    }
    bool isKnownEntryMember() const {
        return member_ == "uuid" || member_ == "size" || member_ == "lastModified";
    }

    std::string wrongType(const char* kind) const {
        switch (state_) {
            // Reached when the text's outermost value is something other than an object, such as
            // [] or 5.
            case State::Start:
                return "the index is not a JSON object";
            case State::TopMember:
                return "\"" + member_ + "\" holds " + kind;
            case State::FileMember:
                return "the entry of " + path_ + " is not an object";
            case State::EntryMember:
                return "\"" + member_ + "\" of " + path_ + " holds " + kind;
            case State::DirectoryList:
                return "\"directories\" holds " + std::string(kind);
            case State::AncestorList:
                return "\"ancestors\" holds " + std::string(kind);
            default:
                return std::string("unexpected ") + kind;
        }
    }

    VaultIndex& index_;
    State state_ = State::Start;
    State skipReturn_ = State::Start;
    int skipDepth_ = 0;
    std::string member_;
    std::string path_;
    FileEntry entry_;
};

}  // namespace

std::string VaultIndexCodec::encode(const VaultIndex& index) {
    std::string out;
    encode(index, out);
    return out;
}

void VaultIndexCodec::encode(const VaultIndex& index, std::string& out) {
    // A guess at the final size, not a limit: escapes can exceed it and the string then grows. One
    // file with a 10-byte path, no directories and no ancestors gives 64 + 120 + 80 = 264, and 330
    // bytes are reserved.
    std::size_t estimate = 64;
    for (const auto& [path, entry] : index.files()) estimate += path.size() + 110;
    for (const auto& [path, unused] : index.directories()) estimate += path.size() + 3;
    estimate += 40 * (index.lineage().ancestors.size() + 2);
    // Replaces whatever the caller's string held, while a buffer passed again can be reused for
    // the next encoding.
    out.clear();
    // Headroom, so that a growing index does not reallocate at every change.
    if (out.capacity() < estimate) out.reserve(estimate + estimate / 4);

    out += '{';
    // Written as it stands, without quotes, so it must be the text of a JSON number. An empty
    // version leaves the member out.
    if (!index.version().empty()) {
        out += "\"version\":";
        out += index.version();
        out += ',';
    }
    out += "\"files\":{";
    bool first = true;
    for (const auto& [path, entry] : index.files()) {
        if (!first) out += ',';
        first = false;
        appendEscaped(out, path);
        out += ":{\"uuid\":\"";
        out += entry.uuid;  // canonical: nothing to escape
        out += "\",\"size\":";
        appendNumber(out, entry.size);
        if (entry.lastModified) {
            out += ",\"lastModified\":";
            appendEscaped(out, *entry.lastModified);
        }
        out += '}';
    }
    out += "},\"directories\":[";
    first = true;
    for (const auto& [path, unused] : index.directories()) {
        if (!first) out += ',';
        first = false;
        appendEscaped(out, path);
    }
    out += ']';
    // Members that an earlier reader skips: indexes stored before them stay readable here, and
    // those stored now stay readable there.
    const auto& lineage = index.lineage();
    // The three lineage members are written together or not at all: without a revision, the
    // generation and ancestors are dropped too.
    if (!lineage.revision.empty()) {
        out += ",\"generation\":";
        appendNumber(out, lineage.generation);
        out += ",\"revision\":";
        appendEscaped(out, lineage.revision);
        out += ",\"ancestors\":[";
        first = true;
        for (const auto& ancestor : lineage.ancestors) {
            if (!first) out += ',';
            first = false;
            appendEscaped(out, ancestor);
        }
        out += ']';
    }
    out += '}';
}

VaultIndex VaultIndexCodec::decode(std::string_view text) {
    VaultIndex index;
    // Clears whatever version a new index starts with, so that text without one decodes to an
    // empty version and is encoded without one again.
    index.setVersion({});
    IndexBuilder builder(index);
    // The parser itself rejects ill-formed UTF-8 inside strings and any byte outside them
    // that JSON does not allow, so this is also the strict UTF-8 check.
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
    // Text after the closing brace fails here as well. Absent members do not: {} decodes to an
    // index without files.
    if (!parsed) throw IndexFormatError("The vault index is unusable: " + builder.error);
    index.setLineage(std::move(builder.lineage));
    return index;
}

bool VaultIndexCodec::isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length;
        std::uint32_t point;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07;
        } else {
            // A continuation byte cannot lead, 0xC0 and 0xC1 could begin only overlong forms, and
            // leads from 0xF5 up would pass U+10FFFF.
            return false;
        }
        // Guards the reads at i + k below against a sequence cut off by the end of the text.
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and points beyond U+10FFFF are not UTF-8.
        if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) ||
            (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
            // For example E0 80 80 gives 0, ED A0 80 gives 0xD800 and F4 90 80 80 gives 0x110000.
            // Two-byte forms need no overlong test, since the smallest accepted lead, 0xC2,
            // already gives at least 0x80.
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace quillvex
