#include "store/ftp/FtpTranscript.h"

#include <cctype>

namespace quillvex {
namespace {

std::string_view trimLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return line;
}

bool startsWithVerb(std::string_view command, std::string_view verb) {
    return command.starts_with(verb) &&
           (command.size() == verb.size() || command[verb.size()] == ' ');
}

}  // namespace

void FtpTranscript::recordCommand(std::string_view line) {
    line = trimLineEnd(line);
    // The password is the one argument that must not be kept anywhere.
    if (startsWithVerb(line, "PASS")) line = "PASS";
    exchanges_.push_back(Exchange{std::string(line), 0, {}, false});
}

void FtpTranscript::recordReply(std::string_view text) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        recordReplyLine(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
}

void FtpTranscript::recordReplyLine(std::string_view line) {
    line = trimLineEnd(line);
    // A reply ends on a line of three digits and a space (or just the digits); lines of a
    // multi-line reply ("ddd-" and free text) only lead up to it.
    const bool isFinalLine =
        line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
        std::isdigit(static_cast<unsigned char>(line[1])) &&
        std::isdigit(static_cast<unsigned char>(line[2])) && (line.size() == 3 || line[3] == ' ');
    if (!isFinalLine) return;
    // A reply with no command waiting for it (the greeting, or an unsolicited "421") gets
    // an exchange of its own.
    if (exchanges_.empty() || exchanges_.back().replyCode != 0) exchanges_.push_back(Exchange{});
    Exchange& current = exchanges_.back();
    const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (code / 100 == 1) {
        current.preliminaryReply = true;
        return;
    }
    current.replyCode = code;
    current.replyText = line.size() > 4 ? std::string(line.substr(4)) : std::string();
}

std::vector<std::string> FtpTranscript::commands() const {
    std::vector<std::string> out;
    for (const auto& exchange : exchanges_) {
        if (!exchange.command.empty()) out.push_back(exchange.command);
    }
    return out;
}

const FtpTranscript::Exchange* FtpTranscript::find(std::string_view command) const {
    for (auto it = exchanges_.rbegin(); it != exchanges_.rend(); ++it) {
        if (it->command == command) return &*it;
    }
    return nullptr;
}

const FtpTranscript::Exchange* FtpTranscript::findLastVerb(std::string_view verb) const {
    for (auto it = exchanges_.rbegin(); it != exchanges_.rend(); ++it) {
        if (startsWithVerb(it->command, verb)) return &*it;
    }
    return nullptr;
}

}  // namespace quillvex
