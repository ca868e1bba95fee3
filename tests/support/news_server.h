// jamnntpd, the NNTP server over JAM bases, as an independent reader of the
// bases we write: started on a free loopback port for one test, admitting
// only 127.0.0.1, talked to over 127.0.0.1 only, and stopped by its process
// id when the object goes. Every wait is bounded.
//
// jamnntpd on 64-bit hosts reads the .jdx with a 16-byte stride (its index
// record is made of C longs), so it is served a copy of each base whose .jdx
// has eight zero bytes after every record; everything else it reads as is.
//
// For posting it is given the bases themselves, as a SysOp runs it for the
// users of the node: what a newsreader posts is written into the base and
// listed in an ECHOMAIL.JAM. Its writer on 64-bit hosts makes each header's
// SubfieldLen 8 bytes larger per subfield than what it wrote, and numbers a
// post BaseMsgNum + .jdx size / 16 in the list.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/server_process.h"

class NewsServer {
public:
    // The program, or empty when jamnntpd is not installed.
    static std::string program();

    NewsServer() = default;
    ~NewsServer();
    NewsServer(const NewsServer&) = delete;
    NewsServer& operator=(const NewsServer&) = delete;

    // Serves each (group, base path) from copies made in workDirectory.
    // false, with the reason in error(), when the server did not come up.
    bool start(const std::string& workDirectory, const std::vector<std::pair<std::string, std::string>>& groups);
    // Takes posts for each (group, base path) into the base itself, as the
    // node at aka, each listed in the file echomailJam.
    bool startForPosting(const std::string& workDirectory,
                         const std::vector<std::pair<std::string, std::string>>& groups, const std::string& aka,
                         const std::string& echomailJam);
    void stop();
    const std::string& error() const { return error_; }

    // Sends one command line and reads the status line and, when the status
    // says one follows, the text block (dot-unstuffed, without line ends).
    // false when the connection failed or timed out.
    bool command(const std::string& line, std::string& status, std::vector<std::string>* block = nullptr);
    // Posts an article to group as a newsreader does: plain text in
    // ISO-8859-1, from "from <address>". true when the server took it;
    // status holds its last answer.
    bool post(const std::string& group, const std::string& from, const std::string& address,
              const std::string& subject, const std::vector<std::string>& body, std::string& status);

private:
    bool launch(const std::string& workDirectory, const std::string& groupLines, const std::string& postGroups,
                const std::vector<std::string>& options);
    bool connectToServer();
    bool readLine(std::string& line);
    bool sendAll(const std::string& bytes);

    ServerProcess process_;
    int socket_ = -1;
    int port_ = 0;
    std::string buffered_;
    std::string error_;
};

// A copy of the base at basePath as jamnntpd reads it on this host.
bool copyBaseForNewsServer(const std::string& basePath, const std::string& copyPath);

// A header's value in an article as the server sent it, "<missing>" without it.
std::string articleHeader(const std::vector<std::string>& article, const std::string& name);
// The body lines of an article, trailing blanks cut.
std::vector<std::string> articleBody(const std::vector<std::string>& article);
