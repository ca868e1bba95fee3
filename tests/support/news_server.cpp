// Test support that drives another program directly: processes, signals and
// sockets on the loopback interface only.
#include "support/news_server.h"

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr int START_TRIES = 3;
constexpr int WAIT_STEP_MS = 50;
constexpr int START_WAIT_MS = 5000;
constexpr int IO_TIMEOUT_SECONDS = 5;
constexpr std::size_t LINE_LIMIT = 1 << 20;

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeAll(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
    return static_cast<bool>(out);
}

// Tells from the code alone whether a text block follows. 211 is absent because GROUP answers it
// with a single line; were it listed, command() would wait for a lone dot that never comes.
bool statusHasBlock(const std::string& status) {
    static const char* const codes[] = {"100", "101", "215", "220", "221", "222", "224", "225", "230", "231"};
    for (const char* code : codes)
        if (status.compare(0, 3, code) == 0) return true;
    return false;
}

}  // namespace

std::string NewsServer::program() {
    return findProgram(
        {"/usr/sbin/jamnntpd", "/usr/bin/jamnntpd", "/usr/local/sbin/jamnntpd", "/usr/local/bin/jamnntpd"});
}

NewsServer::~NewsServer() { stop(); }

// Only the .jdx changes on the way: each 8-byte record gains eight zero bytes, so an index of 24
// bytes becomes one of 48 with its records at 0, 16 and 32. A tail shorter than 8 bytes is
// dropped.
bool copyBaseForNewsServer(const std::string& basePath, const std::string& copyPath) {
    for (const char* extension : {".jhr", ".jdt", ".jlr"})
        if (!writeAll(copyPath + extension, readAll(basePath + extension))) return false;
    std::string index = readAll(basePath + ".jdx");
    std::string widened;
    for (std::size_t at = 0; at + 8 <= index.size(); at += 8) widened += index.substr(at, 8) + std::string(8, '\0');
    return writeAll(copyPath + ".jdx", widened);
}

// The copies are made once, before the launch, so what is written to a base later is not served.
// File names are appended to workDirectory as it stands, so it must end with a slash.
bool NewsServer::start(const std::string& workDirectory,
                       const std::vector<std::pair<std::string, std::string>>& groups) {
    std::string groupLines;
    for (const auto& [group, basePath] : groups) {
        std::string copy = workDirectory + "served-" + group;
        if (!copyBaseForNewsServer(basePath, copy)) {
            error_ = "cannot copy " + basePath;
            return false;
        }
        groupLines += group + " A 2:5020/1 " + copy + "\n";
    }
    return launch(workDirectory, groupLines, "-", {});
}

bool NewsServer::startForPosting(const std::string& workDirectory,
                                 const std::vector<std::pair<std::string, std::string>>& groups,
                                 const std::string& aka, const std::string& echomailJam) {
    std::string groupLines;
    for (const auto& [group, basePath] : groups) groupLines += group + " A " + aka + " " + basePath + "\n";
    return launch(workDirectory, groupLines, "A", {"-echomailjam", echomailJam});
}

// Writes the four configuration files once, then makes up to START_TRIES attempts, asking for a
// port each time. Only a server that never took a connection gets another attempt; a failed
// process start or a wrong greeting ends the launch. error_ is not cleared on success, so it
// counts only after a false return.
bool NewsServer::launch(const std::string& workDirectory, const std::string& groupLines,
                        const std::string& postGroups, const std::vector<std::string>& options) {
    std::string exe = program();
    if (exe.empty()) {
        error_ = "jamnntpd is not installed";
        return false;
    }
    const std::string groupsFile = workDirectory + "jamnntpd.groups", allowFile = workDirectory + "jamnntpd.allow",
                      usersFile = workDirectory + "jamnntpd.users", xlatFile = workDirectory + "jamnntpd.xlat";
    if (!writeAll(groupsFile, groupLines) || !writeAll(allowFile, "127.0.0.1 * " + postGroups + "\n") ||
        !writeAll(usersFile, "") || !writeAll(xlatFile, "post LATIN-1 iso-8859-1\npost iso-8859-1 LATIN-1\n")) {
        error_ = "cannot write the configuration";
        return false;
    }
    for (int attempt = 0; attempt < START_TRIES; ++attempt) {
        port_ = freeLoopbackPort();
        std::string port = std::to_string(port_);
        std::string logFile = workDirectory + "jamnntpd.log", outFile = workDirectory + "jamnntpd.out";
        std::vector<std::string> arguments = {exe,       "-p",         port,          "-g", groupsFile, "-a",
                                              allowFile, "-u",         usersFile,     "-x", xlatFile,   "-l",
                                              logFile,   "-noecholog", "-def_flowed", "off"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        if (!process_.start(arguments, outFile)) {
            error_ = "cannot start jamnntpd";
            return false;
        }
        // 5000 ms in steps of 50 ms gives at most 100 looks per attempt.
        for (int waited = 0; waited < START_WAIT_MS; waited += WAIT_STEP_MS) {
            if (connectToServer()) {
                std::string greeting;
                // An accepted connection is not enough: the first line must begin with 200. If no
                // line arrives in time, greeting stays empty.
                if (readLine(greeting) && greeting.compare(0, 3, "200") == 0) return true;
                error_ = "greeting: " + greeting;
                stop();
                return false;
            }
            int exitCode = 0;
            if (process_.waitForExit(0, exitCode)) break;  // gone already: nothing left to stop
            pauseMs(WAIT_STEP_MS);
        }
        // Stopping comes before the two files are read, so that they hold what the server wrote up
        // to its end. socket_ is -1 here, so no QUIT is sent.
        stop();
        error_ = "jamnntpd did not come up: " + readAll(outFile) + readAll(logFile);
    }
    return false;
}

// Says QUIT while a connection is open, ignores the answer, and stops the process either way. A
// repeated call skips the QUIT because socket_ is -1 by then. Clearing buffered_ keeps leftover
// bytes from being read as the greeting of a later start.
void NewsServer::stop() {
    if (socket_ >= 0) {
        std::string status;
        if (sendAll("QUIT\r\n")) readLine(status);
        ::close(socket_);
        socket_ = -1;
    }
    process_.stop();
    buffered_.clear();
}

// On failure socket_ goes back to -1, the value that command() and stop() take as no connection,
// so launch() can call this again and again without leaking descriptors.
bool NewsServer::connectToServer() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) return false;
    timeval timeout{IO_TIMEOUT_SECONDS, 0};
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address = loopback(port_);
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
    ::close(socket_);
    socket_ = -1;
    return false;
}

bool NewsServer::sendAll(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the offset. MSG_NOSIGNAL turns a connection
        // closed by the server into a false return instead of a SIGPIPE that could end the test
        // program.
        ssize_t n = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// One receive can bring several lines or half of one, so bytes past the line end wait in buffered_
// for the next call: from "215 ok\r\nab" the line is "215 ok" and "ab" stays. On failure line is
// left as it was.
bool NewsServer::readLine(std::string& line) {
    for (;;) {
        std::size_t end = buffered_.find("\r\n");
        if (end != std::string::npos) {
            line = buffered_.substr(0, end);
            buffered_.erase(0, end + 2);
            return true;
        }
        if (buffered_.size() > LINE_LIMIT) return false;
        char chunk[4096];
        ssize_t n = ::recv(socket_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

// A caller that expects a text block must pass block: without it the lines stay unread and the
// next command takes the first of them for its status. block is cleared only when the status
// announces a text.
bool NewsServer::command(const std::string& line, std::string& status, std::vector<std::string>* block) {
    if (socket_ < 0 || !sendAll(line + "\r\n") || !readLine(status)) return false;
    if (!block || !statusHasBlock(status)) return true;
    block->clear();
    std::string text;
    while (readLine(text)) {
        if (text == ".") return true;
        block->push_back(text.starts_with("..") ? text.substr(1) : text);
    }
    return false;
}

bool NewsServer::post(const std::string& group, const std::string& from, const std::string& address,
                      const std::string& subject, const std::vector<std::string>& body, std::string& status) {
    if (!command("POST", status) || status.compare(0, 3, "340") != 0) return false;
    std::string article = "From: " + from + " <" + address + ">\r\nNewsgroups: " + group + "\r\nSubject: " + subject +
                          "\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\n";
    // A leading dot is doubled, so a body line of "." goes out as ".." and does not end the
    // article early.
    for (const std::string& line : body) article += (line.starts_with(".") ? "." : "") + line + "\r\n";
    return sendAll(article + ".\r\n") && readLine(status) && status.compare(0, 3, "240") == 0;
}

// Stops at the first empty line, so a body line such as "Subject: x" is not taken for a header.
// The name must match in case.
std::string articleHeader(const std::vector<std::string>& article, const std::string& name) {
    for (const std::string& line : article) {
        if (line.empty()) break;
        if (line.starts_with(name + ": ")) return line.substr(name.size() + 2);
    }
    return "<missing>";
}

std::vector<std::string> articleBody(const std::vector<std::string>& article) {
    auto blank = std::find(article.begin(), article.end(), "");
    std::vector<std::string> body(blank == article.end() ? article.end() : blank + 1, article.end());
    // For a line of blanks only, find_last_not_of gives npos, and npos + 1 is 0, so the whole line
    // is erased.
    for (std::string& line : body) line.erase(line.find_last_not_of(' ') + 1);
    return body;
}
