#include "store/index/VaultIndexCodec.h"

#include <charconv>
#include <vector>

#include "store/index/JsonCursor.h"
#include "store/index/Uuid.h"

namespace quillvex {
namespace {

// ---------------------------------------------------------------- encoding

void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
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

/// [field,…] for each of `items`, as `fields(key, value)` gives them.
template <class Items, class Fields>
void appendFieldLists(std::string& out, const Items& items, Fields fields) {
    out += '[';
    bool first = true;
    for (const auto& [key, value] : items) {
        if (!first) out += ',';
        first = false;
        out += '[';
        bool firstField = true;
        for (const auto& field : fields(key, value)) {
            if (!firstField) out += ',';
            firstField = false;
            appendEscaped(out, field);
        }
        out += ']';
    }
    out += ']';
}

void appendNumber(std::string& out, std::uint64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// ---------------------------------------------------------------- decoding

using Kind = JsonCursor::Kind;

const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::kObject:
            return "an object";
        case Kind::kArray:
            return "an array";
        case Kind::kString:
            return "a string";
        case Kind::kNumber:
            return "a number";
        case Kind::kBoolean:
            return "a boolean";
        case Kind::kNull:
            return "null";
        case Kind::kEnd:
            break;
    }
    return "nothing";
}

/// Reads the index text into an index. Members it does not know are skipped (after checking
/// that they are JSON), so indexes of later versions stay readable; a known member of the
/// wrong type makes the index unusable.
class IndexReader {
  public:
    IndexReader(std::string_view text, VaultIndex& index) : json_(text), index_(index) {}

    void read() {
        if (json_.peek() != Kind::kObject) {
            throw IndexFormatError(kUnusable + std::string("the index is not a JSON object"));
        }
        json_.readObject([&](const std::string& member) { topMember(member); });
        json_.expectEnd();
        index_.setLineage(std::move(lineage_));
    }

  private:
    static constexpr const char* kUnusable = "The vault index is unusable: ";

    [[noreturn]] void wrongType(const std::string& where, Kind kind) const {
        throw IndexFormatError(kUnusable + where + " holds " + kindName(kind));
    }

    /// Throws unless the next value is of `kind`; `where()` names the member for the message.
    template <class Where>
    void require(Kind kind, const Where& where) {
        const Kind next = json_.peek();
        if (next != kind) wrongType(where(), next);
    }

    void topMember(const std::string member) {
        const auto where = [&] { return "\"" + member + "\""; };
        if (member == "files") {
            require(Kind::kObject, where);
            // The path is swapped out of the cursor's name buffer (the entry's own member
            // names are read into it next) rather than moved: both buffers keep their
            // capacity, so no path allocates, and the index copies it into its own text.
            json_.readObject([&](std::string& name) {
                path_.swap(name);
                index_.prefetchFile(path_);
                fileEntry(path_);
            });
        } else if (member == "directories") {
            require(Kind::kArray, where);
            json_.readArray([&] {
                require(Kind::kString, where);
                json_.readString(path_);
                index_.addDirectory(path_);
            });
        } else if (member == "version") {
            require(Kind::kNumber, where);
            index_.setVersion(std::string(json_.readNumber()));
        } else if (member == "generation") {
            require(Kind::kNumber, where);
            const auto text = json_.readNumber();
            if (!wholeNumber(text, lineage_.generation)) wrongType(where(), Kind::kNumber);
        } else if (member == "revision") {
            require(Kind::kString, where);
            json_.readString(lineage_.revision);
        } else if (member == "storedAt") {
            require(Kind::kString, where);
            json_.readString(lineage_.storedAt);
        } else if (member == "removed") {
            require(Kind::kObject, where);
            json_.readObject([&](const std::string& kind) {
                if (kind == "files") {
                    fieldLists([&](auto fields) { index_.removals().readFile(std::move(fields)); });
                } else if (kind == "folders") {
                    fieldLists(
                        [&](auto fields) { index_.removals().readFolder(std::move(fields)); });
                } else {
                    json_.skipValue();
                }
            });
        } else if (member == "ancestors") {
            require(Kind::kArray, where);
            lineage_.ancestors.clear();
            json_.readArray([&] {
                require(Kind::kString, where);
                json_.readString(lineage_.ancestors.emplace_back());
            });
        } else {
            json_.skipValue();
        }
    }

    /// An array of arrays of strings, each inner one handed to `take`.
    template <class Take>
    void fieldLists(Take take) {
        const auto where = [] { return std::string("\"removed\""); };
        require(Kind::kArray, where);
        json_.readArray([&] {
            require(Kind::kArray, where);
            std::vector<std::string> fields;
            json_.readArray([&] {
                require(Kind::kString, where);
                json_.readString(fields.emplace_back());
            });
            take(std::move(fields));
        });
    }

    void fileEntry(const std::string& path) {
        const Kind kind = json_.peek();
        if (kind != Kind::kObject) {
            throw IndexFormatError(kUnusable + std::string("the entry of ") + path +
                                   " is not an object");
        }
        FileEntry entry;
        json_.readObject([&](std::string& member) {
            const auto where = [&] { return "\"" + member + "\" of " + path; };
            if (member == "uuid") {
                require(Kind::kString, where);
                json_.readString(entry.uuid);
                if (!Uuid::isCanonical(entry.uuid)) {
                    throw IndexFormatError(kUnusable + std::string("the uuid of ") + path +
                                           " is invalid");
                }
            } else if (member == "size") {
                require(Kind::kNumber, where);
                const auto text = json_.readNumber();
                if (text.starts_with('-') && text != "-0") {
                    throw IndexFormatError(kUnusable + std::string("the size of ") + path +
                                           " is negative");
                }
                if (!wholeNumber(text.starts_with('-') ? text.substr(1) : text, entry.size)) {
                    throw IndexFormatError(kUnusable + std::string("the size of ") + path +
                                           " is not a whole number");
                }
            } else if (member == "lastModified") {
                require(Kind::kString, where);
                json_.readString(entry.lastModified.emplace());
            } else if (member == "writer") {
                require(Kind::kString, where);
                json_.readString(entry.writer.emplace());
            } else {
                json_.skipValue();
            }
        });
        if (entry.uuid.empty()) {
            throw IndexFormatError(kUnusable + std::string("the entry of ") + path +
                                   " has no uuid");
        }
        index_.putFile(path, std::move(entry));
    }

    /// A number written as a whole number that fits 64 bits.
    static bool wholeNumber(std::string_view text, std::uint64_t& value) {
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        return result.ec == std::errc() && result.ptr == text.data() + text.size();
    }

    JsonCursor json_;
    VaultIndex& index_;
    std::string path_;
    VaultIndex::Lineage lineage_;
};

}  // namespace

std::string VaultIndexCodec::encode(const VaultIndex& index) {
    std::string out;
    encode(index, out);
    return out;
}

void VaultIndexCodec::encode(const VaultIndex& index, std::string& out) {
    std::size_t estimate = 64;
    for (const auto& [path, entry] : index.files()) estimate += path.size() + 110;
    for (const auto& [path, unused] : index.directories()) estimate += path.size() + 3;
    estimate += 40 * (index.lineage().ancestors.size() + 2);
    estimate += 120 * (index.removals().files().size() + index.removals().folders().size());
    out.clear();
    // Headroom, so that a growing index does not reallocate at every change.
    if (out.capacity() < estimate) out.reserve(estimate + estimate / 4);

    out += '{';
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
        if (entry.writer) {
            out += ",\"writer\":";
            appendEscaped(out, *entry.writer);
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
    if (!lineage.revision.empty()) {
        out += ",\"generation\":";
        appendNumber(out, lineage.generation);
        out += ",\"revision\":";
        appendEscaped(out, lineage.revision);
        if (!lineage.storedAt.empty()) {
            out += ",\"storedAt\":";
            appendEscaped(out, lineage.storedAt);
        }
        out += ",\"ancestors\":[";
        first = true;
        for (const auto& ancestor : lineage.ancestors) {
            if (!first) out += ',';
            first = false;
            appendEscaped(out, ancestor);
        }
        out += ']';
    }
    const RemovalHistory& removals = index.removals();
    if (!removals.empty()) {
        out += ",\"removed\":{\"files\":";
        appendFieldLists(out, removals.files(), &RemovalHistory::fileFields);
        out += ",\"folders\":";
        appendFieldLists(out, removals.folders(), &RemovalHistory::folderFields);
        out += '}';
    }
    out += '}';
}

VaultIndex VaultIndexCodec::decode(std::string_view text) {
    VaultIndex index;
    index.setVersion({});
    // About one entry per hundred bytes, a third of them its path: building the maps without
    // growing them step by step.
    index.reserve(text.size() / 100, 16, text.size() / 3);
    try {
        IndexReader(text, index).read();
    } catch (const JsonSyntaxError& e) {
        throw IndexFormatError(std::string("The vault index is unusable: ") + e.what());
    }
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
            return false;
        }
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and points beyond U+10FFFF are not UTF-8.
        if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) ||
            (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace quillvex
