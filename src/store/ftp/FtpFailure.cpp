/*
 * Turns the result code and recorded replies of a failed connection into one message. The checks
 * run from broad to narrow and the first match wins: no connection, an unreadable reply, a
 * time-out, a bad greeting, then the verb of the last command other than QUIT. What matches
 * nothing becomes kTransfer with the client's own detail, so moving a check can change the text
 * users see.
 */
#include "store/ftp/FtpFailure.h"

namespace quillvex {
namespace {

using Exchange = FtpTranscript::Exchange;

// Without a space, find gives npos and the whole command is the verb: "PASV" stays "PASV", "CWD a
// b" gives "CWD".
std::string_view verbOf(std::string_view command) {
    return command.substr(0, command.find(' '));
}

std::string_view argumentOf(std::string_view command) {
    const auto space = command.find(' ');
    return space == std::string_view::npos ? std::string_view() : command.substr(space + 1);
}

bool isRefusal(int code) {
    return code >= 400 && code < 600;
}

// RFC 959 reply codes start with 1 to 5; anything else cannot be read as a reply.
bool hasUnreadableReply(const FtpTranscript& transcript) {
    for (const auto& exchange : transcript.exchanges()) {
        // Code 0 stands for no reply at all, so it is passed over here and judged by the later
        // checks.
        if (exchange.replyCode != 0 && (exchange.replyCode < 100 || exchange.replyCode >= 600)) {
            return true;
        }
    }
    return false;
}

FtpFailure client(std::string text) {
    return {FtpFailure::Kind::kClient, std::move(text)};
}

}  // namespace

FtpFailure FtpFailure::explain(const Context& context) {
    const std::string couldNotConnect = "Could not connect to " + std::string(context.host) + " (" +
                                        std::to_string(context.port) + ")";
    // Dereferenced unchecked, so the caller must set it; the default is null.
    const FtpTranscript& transcript = *context.transcript;
    // What failed is the last exchange before the goodbye that closes every connection.
    const Exchange* last = nullptr;
    for (const auto& exchange : transcript.exchanges()) {
        if (exchange.command != "QUIT") last = &exchange;
    }

    if (context.code == CURLE_COULDNT_RESOLVE_HOST || !context.tcpConnected) {
        return client(couldNotConnect);
    }
    if (hasUnreadableReply(transcript)) return client("Illegal Reply Exception");
    // Tested before the verbs, so a RETR that times out is told as a time-out, not as "Transfer
    // Error."
    if (context.code == CURLE_OPERATION_TIMEDOUT) {
        return client("Timeout reached for Receiving response !");
    }
    // The server closed the connection without greeting, or greeted with a refusal ("421").
    if (last == nullptr || (last->command.empty() && last == &transcript.exchanges().front() &&
                            (last->replyCode == 0 || isRefusal(last->replyCode)))) {
        return client(couldNotConnect);
    }

    const std::string_view verb = verbOf(last->command);
    const int reply = last->replyCode;
    // 332 lies outside the 400 to 599 of isRefusal, so it needs its own test.
    if ((verb == "USER" || verb == "PASS") && reply == 332) return client("Account required");
    if (verb == "USER" && isRefusal(reply)) {
        return client("Wrong username " + std::string(context.username));
    }
    if (verb == "PASS" && isRefusal(reply)) return client("Wrong Username/password");
    if (verb == "PASV" || context.code == CURLE_FTP_WEIRD_PASV_REPLY ||
        context.code == CURLE_FTP_WEIRD_227_FORMAT || context.code == CURLE_FTP_CANT_GET_HOST) {
        // Refused, unreadable, or its data port could not be reached.
        return client("Could not start Passive Mode");
    }
    if (verb == "SIZE" && context.code == CURLE_REMOTE_FILE_NOT_FOUND) {
        // Downloads ask for the size first; a missing file ends the download there.
        return client("Remote File " + std::string(argumentOf(last->command)) + " does not exist!");
    }
    if (verb == "RETR" || verb == "STOR") {
        // A 550 straight after RETR is a refusal; a 426 that follows a preliminary 150 means the
        // transfer had begun and broke.
        if (!last->preliminaryReply && isRefusal(reply)) return client("Connection refused. ");
        return client("Transfer Error.");
    }
    if ((verb == "CWD" || verb == "MKD") && isRefusal(reply)) {
        return client("Could not enter or create the FTP directory " +
                      std::string(argumentOf(last->command)));
    }
    if (context.code == CURLE_WEIRD_SERVER_REPLY) return client("Illegal Reply Exception");
    return {Kind::kTransfer, "FTP error: " + std::string(context.clientDetail)};
}

}  // namespace quillvex
