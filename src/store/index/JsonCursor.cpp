/*
 * Reads JSON text piece by piece, with one shared position that each call moves forward. A caller
 * peeks at the kind of the next value and then calls the matching reader, or skips the value
 * whole; punctuation is taken with expect and consume. Strings come out unescaped and checked as
 * UTF-8, numbers as the slice of text they occupy. Any syntax error throws with the byte position
 * reached, so readers have no failure result to check.
 */
#include "store/index/JsonCursor.h"

#include <cstdint>

namespace quillvex {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// The length of the well-formed UTF-8 sequence at the start of `rest` (whose first byte is
/// at least 0x80); 0 when it is not one.
std::size_t utf8Length(std::string_view rest) {
    const auto lead = static_cast<unsigned char>(rest[0]);
    std::size_t length = 0;
    // These bounds apply to the second byte alone. A few lead bytes narrow them, which is enough
    // to rule out overlong forms, surrogates and values past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // shorter forms are overlong
        if (lead == 0xED) high = 0x9F;  // UTF-16 surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed; this check also makes the reads of
    // the later bytes below stay in range.
    if (rest.size() < length) return 0;
    const auto second = static_cast<unsigned char>(rest[1]);
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// Each byte after the first carries six bits: U+00E9 becomes C3 A9. The caller has to keep
// surrogates out, as nothing here rejects them; readEscape does so.
void appendUtf8(std::string& out, std::uint32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

}  // namespace

// Always throws, so code after a call to it never runs. The position reported is wherever at_
// stands, which is why readers leave it on the offending byte.
void JsonCursor::fail(const char* expected) const {
    throw JsonSyntaxError("not valid JSON at byte " + std::to_string(at_) + ": expected " +
                          expected);
}

// Judges by the first character alone and consumes nothing but whitespace. A word starting with
// "t" counts as a boolean here; readLiteral checks the rest.
JsonCursor::Kind JsonCursor::peek() {
    skipWhitespace();
    if (at_ == text_.size()) return Kind::kEnd;
    const char c = text_[at_];
    switch (c) {
        case '{':
            return Kind::kObject;
        case '[':
            return Kind::kArray;
        case '"':
            return Kind::kString;
        case 't':
        case 'f':
            return Kind::kBoolean;
        case 'n':
            return Kind::kNull;
        default:
            if (c == '-' || isDigit(c)) return Kind::kNumber;
            fail("a value");
    }
}

void JsonCursor::expect(char c) {
    if (!consume(c)) {
        const char expected[] = {'"', c, '"', '\0'};
        fail(expected);
    }
}

// On a mismatch the character stays unread, though whitespace before it is gone. That lets a
// caller try ',' and then a closing bracket.
bool JsonCursor::consume(char c) {
    skipWhitespace();
    if (at_ == text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
}

void JsonCursor::expectEnd() {
    skipWhitespace();
    if (at_ != text_.size()) fail("the end of the text");
}

void JsonCursor::readString(std::string& out) {
    // The old content is dropped, so one buffer can serve for many strings.
    out.clear();
    expect('"');
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    for (;;) {
        // Plain ASCII is copied in runs; only quotes, escapes, control characters and the lead
        // bytes of longer UTF-8 sequences stop a run.
        std::size_t end = at_;
        while (end < size) {
            const auto c = static_cast<unsigned char>(data[end]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++end;
        }
        // The run may be empty, for example between two escapes in a row.
        out.append(data + at_, end - at_);
        at_ = end;
        if (at_ == size) fail("the end of a string");
        const auto c = static_cast<unsigned char>(data[at_]);
        if (c == '"') {
            ++at_;
            return;
        }
        if (c == '\\') {
            readEscape(out);
        } else if (c < 0x20) {
            fail("no control character inside a string");
        } else {
            const std::size_t length = utf8Length(text_.substr(at_));
            if (length == 0) fail("well-formed UTF-8");
            // The whole sequence is copied unchanged once it has been checked, so `out` receives
            // only well-formed UTF-8.
            out.append(data + at_, length);
            at_ += length;
        }
    }
}

void JsonCursor::readEscape(std::string& out) {
    ++at_;  // the backslash
    if (at_ == text_.size()) fail("an escape");
    const char c = text_[at_++];
    switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return;
        case 'b':
            out += '\b';
            return;
        case 'f':
            out += '\f';
            return;
        case 'n':
            out += '\n';
            return;
        case 'r':
            out += '\r';
            return;
        case 't':
            out += '\t';
            return;
        case 'u':
            break;
        default:
            // Steps back so that the error names the unknown escape character and not the byte
            // after it.
            --at_;
            fail("an escape");
    }
    std::uint32_t point = readHex4();
    if (point >= 0xDC00 && point <= 0xDFFF) fail("no lone low surrogate");
    if (point >= 0xD800 && point <= 0xDBFF) {
        // A high surrogate counts only with the low one that completes it.
        if (text_.substr(at_, 2) != "\\u") fail("a low surrogate");
        at_ += 2;
        const std::uint32_t low = readHex4();
        if (low < 0xDC00 || low > 0xDFFF) fail("a low surrogate");
        // Each half supplies ten bits above 0x10000: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(out, point);
}

unsigned JsonCursor::readHex4() {
    unsigned value = 0;
    // at_ moves along with the digits, so a failure points at the first one that is wrong or
    // missing.
    for (int i = 0; i < 4; ++i, ++at_) {
        if (at_ == text_.size()) fail("four hexadecimal digits");
        const char c = text_[at_];
        unsigned digit = 0;
        if (isDigit(c)) {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            fail("four hexadecimal digits");
        }
        value = (value << 4) | digit;
    }
    return value;
}

// Checks the grammar without converting, and returns a view into the source text, so the result
// lasts only as long as that text does.
std::string_view JsonCursor::readNumber() {
    skipWhitespace();
    const std::size_t start = at_;
    const auto digits = [&] {
        const std::size_t first = at_;
        while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
        return at_ - first;
    };
    const auto next = [&](char c) { return at_ < text_.size() && text_[at_] == c; };
    if (next('-')) ++at_;
    if (next('0')) {
        // After a leading zero no further integer digits are read: "01" yields "0" and leaves the
        // "1" for the next call to meet.
        ++at_;  // no leading zeros
    } else if (digits() == 0) {
        fail("a number");
    }
    if (next('.')) {
        ++at_;
        if (digits() == 0) fail("a digit after the decimal point");
    }
    if (next('e') || next('E')) {
        ++at_;
        if (next('+') || next('-')) ++at_;
        if (digits() == 0) fail("a digit in the exponent");
    }
    return text_.substr(start, at_ - start);
}

// Skips no whitespace itself, so peek() must have placed the cursor on the word's first letter.
void JsonCursor::readLiteral(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) fail("true, false or null");
    at_ += word.size();
}

// Checks the syntax of what it passes over. The stack open_ holds the closing bracket due for each
// container still open. For {"a":[1,2]} it grows to '}' and ']', the comma after 1 leads back for
// another value, and the two closers then empty it, which ends the call.
void JsonCursor::skipValue() {
    // Iterative, so that deep nesting inside a member nobody reads cannot exhaust the stack.
    open_.clear();
    std::string ignored;
    for (;;) {
        switch (peek()) {
            case Kind::kObject:
            case Kind::kArray: {
                const char opening = text_[at_++];
                const char closing = opening == '{' ? '}' : ']';
                // An empty container is already a complete value, so it is never pushed.
                if (consume(closing)) break;
                open_.push_back(closing);
                if (opening == '{') {
                    if (peek() != Kind::kString) fail("a member name");
                    readString(ignored);
                    expect(':');
                }
                // Returns to the outer loop for the container's first value; leaving the switch
                // instead would treat the container as finished.
                continue;
            }
            case Kind::kString:
                readString(ignored);
                break;
            case Kind::kNumber:
                readNumber();
                break;
            case Kind::kBoolean:
                readLiteral(text_[at_] == 't' ? "true" : "false");
                break;
            case Kind::kNull:
                readLiteral("null");
                break;
            case Kind::kEnd:
                fail("a value");
        }
        // A value is complete: go on with its container, closing those that end here.
        for (;;) {
            // No container is open, so the value just completed is the one the caller wanted
            // skipped.
            if (open_.empty()) return;
            if (consume(',')) {
                if (open_.back() == '}') {
                    if (peek() != Kind::kString) fail("a member name");
                    readString(ignored);
                    expect(':');
                }
                // Leaves only the inner loop, and the outer one reads the next value. A closing
                // bracket right after the comma fails there, or at the member name check, so
                // trailing commas are rejected.
                break;
            }
            expect(open_.back());
            open_.pop_back();
        }
    }
}

}  // namespace quillvex
