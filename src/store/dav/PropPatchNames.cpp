/*
 * Extracts property names from a PROPPATCH body by scanning its text, without building an XML
 * tree. The search runs in two stages: one cuts out the part of the body to look at, the other
 * collects the tag names in it. Both stages work on views into the caller's body, and only the
 * names returned are copies. Malformed input raises no error; it just yields fewer names or none.
 */
#include "store/dav/PropPatchNames.h"

#include <algorithm>
#include <unordered_set>

namespace quillvex {
namespace {

// The colon is left out on purpose: a run stops there, which lets the callers tell a prefix from
// the name after it.
bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

// Gives 0 when no name character stands at `pos` or `pos` is at the end of the text, which callers
// read as "no name here".
std::size_t PropPatchNames::nameRun(std::string_view text, std::size_t pos) {
    std::size_t end = pos;
    while (end < text.size() && isNameChar(text[end])) ++end;
    return end - pos;
}

std::vector<std::string> PropPatchNames::find(std::string_view body) {
    return openingTagNames(firstPropContent(body));
}

std::string_view PropPatchNames::firstPropContent(std::string_view body) {
    // Whether "[prefix:]prop" followed by `after` starts at `pos`; gives the end of "prop".
    const auto propNameEnd = [&](std::size_t pos, std::string_view after) -> std::size_t {
        // The second substr runs only once "prop" has matched, so `at + 4` cannot lie past the
        // end, where substr would throw.
        const auto matchesAt = [&](std::size_t at) {
            return body.substr(at).starts_with("prop") && body.substr(at + 4).starts_with(after);
        };
        // Tries the prefixed form first: in "D:prop" the run is "D", and "prop" must follow the
        // colon. Otherwise "prop" must stand at `pos` itself.
        if (const auto run = nameRun(body, pos); run > 0 && pos + run < body.size() &&
                                                 body[pos + run] == ':' &&
                                                 matchesAt(pos + run + 1)) {
            return pos + run + 1 + 4;
        }
        return matchesAt(pos) ? pos + 4 : std::string_view::npos;
    };

    for (auto open = body.find('<'); open != std::string_view::npos;
         open = body.find('<', open + 1)) {
        const auto nameEnd = propNameEnd(open + 1, "");
        if (nameEnd == std::string_view::npos) continue;
        // The opening tag runs to the first ">"; without one nothing later can match either.
        const auto contentStart = body.find('>', nameEnd);
        if (contentStart == std::string_view::npos) return {};
        for (auto close = body.find("</", contentStart + 1); close != std::string_view::npos;
             close = body.find("</", close + 1)) {
            // Requiring ">" right after the name keeps "</D:propertyupdate>" from ending the
            // content.
            if (propNameEnd(close + 2, ">") != std::string_view::npos) {
                // Excludes both tags: in "<prop>ab</prop>" contentStart is 5 and close is 8, so
                // two characters are taken from index 6.
                return body.substr(contentStart + 1, close - contentStart - 1);
            }
        }
        // Any later opening tag would look for its closing tag in a part already searched.
        return {};
    }
    return {};
}

std::vector<std::string> PropPatchNames::openingTagNames(std::string_view content) {
    std::vector<std::string> names;
    // Holds views into `content` rather than into `names`, whose strings may move when the vector
    // grows.
    std::unordered_set<std::string_view> seen;
    const auto nextTagClose = [&](std::size_t from) { return content.find('>', from); };
    std::size_t searchFrom = 0;
    while (true) {
        const auto open = content.find('<', searchFrom);
        if (open == std::string_view::npos) break;
        const auto nameStart = open + 1;
        // A closing tag has "/" here, so its run is empty and it is passed over below.
        std::size_t nameEnd = nameStart + nameRun(content, nameStart);
        // The prefix is joined to the name only if a name follows the colon; "<Z:>" therefore
        // stops at ":" and is not taken.
        if (nameEnd > nameStart && nameEnd < content.size() && content[nameEnd] == ':' &&
            nameRun(content, nameEnd + 1) > 0) {
            nameEnd += 1 + nameRun(content, nameEnd + 1);
        }
        std::size_t tagEnd = std::string_view::npos;
        if (nameEnd > nameStart && nameEnd < content.size()) {
            if (content[nameEnd] == '>') {
                tagEnd = nameEnd;
            } else if (isSpace(content[nameEnd])) {
                tagEnd = nextTagClose(nameEnd);
            }
        }
        if (tagEnd == std::string_view::npos) {
            // Moves on by just one character, so a tag that starts inside the rejected text is
            // still found.
            searchFrom = open + 1;
            continue;
        }
        const auto name = content.substr(nameStart, nameEnd - nameStart);
        if (seen.insert(name).second) names.emplace_back(name);
        searchFrom = tagEnd + 1;
    }
    return names;
}

}  // namespace quillvex
