#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillvex {

/// The text is not JSON (RFC 8259), or not UTF-8; the message names the byte where it stops.
class JsonSyntaxError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Reads JSON text value by value, strictly, without building a document: the caller says
/// what it expects next and takes strings straight into its own buffers. It exists for the
/// vault index, whose text runs to megabytes and is read at every unlock, where a general
/// parser that builds each token and hands it on through callbacks spends most of the time.
///
/// Strings are checked to be well-formed UTF-8 (no overlong forms, surrogates or points past
/// U+10FFFF) and their escapes decoded, a lone surrogate escape included among the errors.
/// Every read skips the whitespace before it; failures throw JsonSyntaxError.
class JsonCursor {
  public:
    enum class Kind { kObject, kArray, kString, kNumber, kBoolean, kNull, kEnd };

    explicit JsonCursor(std::string_view text) : text_(text) {}

    /// What the next value is, by its first character (kEnd at the end of the text); throws
    /// when no value can start there.
    Kind peek();
    /// Consumes `c` (a structural character) or throws.
    void expect(char c);
    /// Consumes `c` when it comes next.
    bool consume(char c);
    /// The next string, its escapes decoded, into `out` (its content replaced).
    void readString(std::string& out);
    /// The next number as it is written, after checking its form.
    std::string_view readNumber();
    /// Consumes the next value of any kind, however deeply nested.
    void skipValue();
    /// Throws unless only whitespace is left.
    void expectEnd();

    /// Reads the members of the object that comes next: `member(name)` must consume the value.
    /// `name` is the cursor's own buffer: the callback may move from it, and a nested read
    /// overwrites it.
    template <class Member>
    void readObject(Member&& member) {
        expect('{');
        if (consume('}')) return;
        do {
            if (peek() != Kind::kString) fail("a member name");
            readString(name_);
            expect(':');
            member(name_);
        } while (consume(','));
        expect('}');
    }
    /// Reads the elements of the array that comes next: `element()` must consume each value.
    template <class Element>
    void readArray(Element&& element) {
        expect('[');
        if (consume(']')) return;
        do {
            element();
        } while (consume(','));
        expect(']');
    }

    /// The offset of the next unread byte.
    std::size_t position() const { return at_; }

  private:
    // Inline: it runs before every token, and the stored index has no whitespace at all.
    void skipWhitespace() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
            ++at_;
        }
    }
    [[noreturn]] void fail(const char* expected) const;
    void readEscape(std::string& out);
    unsigned readHex4();
    void readLiteral(std::string_view word);

    std::string_view text_;
    std::size_t at_ = 0;
    std::string name_;        // the member name being read, reused between members
    std::vector<char> open_;  // closing brackets awaited by skipValue
};

}  // namespace quillvex
