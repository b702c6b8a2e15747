#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillvex {

/// The commands of one FTP control connection with the final reply to each, as the client
/// saw them. Failures are explained from it (which command was refused, whether a transfer
/// had started). The password never enters it: "PASS" is kept without its argument.
class FtpTranscript {
  public:
    struct Exchange {
        std::string command;  ///< empty for the server's greeting
        int replyCode = 0;    ///< 0 while no final reply has arrived
        std::string replyText;
        bool preliminaryReply = false;  ///< a 1xx reply came before the final one
    };

    void recordCommand(std::string_view line);
    /// One or more reply lines as the server sent them.
    void recordReply(std::string_view text);
    void clear() { exchanges_.clear(); }

    const std::vector<Exchange>& exchanges() const { return exchanges_; }
    /// The commands in the order sent, each with its argument (except the password).
    std::vector<std::string> commands() const;
    /// The last exchange whose command is `command` (verb and argument, e.g. "SIZE abc").
    const Exchange* find(std::string_view command) const;
    /// The last exchange whose command starts with `verb` followed by a space or nothing.
    const Exchange* findLastVerb(std::string_view verb) const;

  private:
    void recordReplyLine(std::string_view line);

    std::vector<Exchange> exchanges_;
};

}  // namespace quillvex
