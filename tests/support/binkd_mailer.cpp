/*
 * Runs binkd on the loopback address, either as a server held in process_ or as a client that
 * makes one call and exits. Both ways first write binkd.cfg from the object's current settings.
 * serve() chooses a port, starts the server and watches the log until it reports that it listens.
 * poll() needs a peer that has been served, because the peer's port goes into the caller's
 * configuration.
 */
#include "support/binkd_mailer.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "shared/text_field.h"

namespace {

// Each try looks at the log up to 250 times, 20 ms apart, so three failed tries take about 15
// seconds or more.
constexpr int START_TRIES = 3;
constexpr int START_WAIT_MS = 5000;
constexpr int WAIT_STEP_MS = 20;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string withoutSlash(const std::string& directory) {
    return directory.ends_with('/') ? directory.substr(0, directory.size() - 1) : directory;
}

}  // namespace

ConfigRecord binkdNodeConfig(const NodeLayout& layout, const NodeAddress& address) {
    ConfigRecord record = makeNodeConfig(layout, address);
    record.badBoard = 3;
    record.dupBoard = 4;
    record.mailerType = MAILER_BINKLEY;
    record.mailOptions |= MAIL_BUSY_FLAGS;
    record.defaultCompression = ARCHIVE_ZIP;
    // Here %a is the archive and %f the files to add; in the unpack line below, %f is the target
    // directory. There, -o overwrites without asking, so unzip cannot stop at a question.
    setFieldText(record.compressLines[ARCHIVE_ZIP].command, "zip -j -q %a %f");
    setFieldText(record.decompressLines[ARCHIVE_ZIP].command, "unzip -o -j -qq %a -d %f");
    return record;
}

std::string BinkdMailer::program() {
    return findProgram({"/usr/sbin/binkd", "/usr/bin/binkd", "/usr/local/sbin/binkd", "/usr/local/bin/binkd"});
}

BinkdMailer::BinkdMailer(const NodeAddress& address, const std::string& workDirectory, const std::string& inbound,
                         const std::string& outbound)
    : address_(formatNodeAddress(address)),
      zone_(address.zone),
      workDirectory_(workDirectory),
      inbound_(inbound),
      outbound_(outbound) {}

void BinkdMailer::runAfterMail(const std::string& command,
                               const std::vector<std::pair<std::string, std::string>>& environment) {
    afterMail_ = command;
    environment_ = environment;
}

std::string BinkdMailer::log() const { return readAll(workDirectory_ + "binkd.log"); }

bool BinkdMailer::writeConfig(const BinkdMailer* peer) {
    const std::string temporary = workDirectory_ + "binkd-tmp";
    // With an error code, a failure is returned as false instead of thrown. A directory that is
    // already there is no error.
    std::error_code failure;
    std::filesystem::create_directories(temporary, failure);
    if (failure) return false;
    std::ofstream out(workDirectory_ + "binkd.cfg", std::ios::binary | std::ios::trunc);
    out << "domain fidonet " << withoutSlash(outbound_) << " " << zone_ << "\n"
        << "address " << address_ << "@fidonet\n"
        << "sysname \"" << address_ << "\"\nsysop \"Test\"\nlocation \"Loopback\"\n"
        << "nodeinfo 115200,TCP,BINKP\n"
        << "inbound " << withoutSlash(inbound_) << "\ninbound-nonsecure " << withoutSlash(inbound_) << "\n"
        << "temp-inbound " << temporary << "\n"
        << "log " << workDirectory_ << "binkd.log\nloglevel 6\nconlog 0\n"
        << "pid-file " << workDirectory_ << "binkd.pid\n"
        << "iport " << port_ << "\nlisten 127.0.0.1:" << port_ << "\n";
    // The patterns name packets and bundles by weekday, with any last character: *.mo? matches
    // both .mo0 and .moa.
    if (!afterMail_.empty())
        out << "exec \"" << afterMail_ << "\" *.pkt *.su? *.mo? *.tu? *.we? *.th? *.fr? *.sa?\n";
    // Only a caller gets a node line. It uses the port the peer chose in serve(), which is 0
    // before that.
    if (peer) out << "node " << peer->address_ << "@fidonet 127.0.0.1:" << peer->port_ << " -\n";
    // Closing flushes the buffer, so the state tested next also covers errors in the last write.
    out.close();
    return static_cast<bool>(out);
}

bool BinkdMailer::serve() {
    const std::string exe = program();
    if (exe.empty()) {
        error_ = "binkd is not installed";
        return false;
    }
    for (int attempt = 0; attempt < START_TRIES; ++attempt) {
        // A new port for each try, since another process can take a free one before binkd binds
        // it.
        port_ = freeLoopbackPort();
        const std::string listening = "listen on 127.0.0.1:" + std::to_string(port_);
        // The search starts at the old end of the log, so a listening line from an earlier start
        // on the same port is not taken for this one.
        const std::size_t logged = log().size();
        // A missing port, an unwritten configuration or a failed start ends serve() at once; only
        // a server that started but did not come up is tried again.
        if (port_ == 0 || !writeConfig(nullptr) ||
            !process_.start({exe, "-s", workDirectory_ + "binkd.cfg"}, workDirectory_ + "binkd.out", environment_)) {
            error_ = "cannot start binkd";
            return false;
        }
        for (int waited = 0; waited < START_WAIT_MS; waited += WAIT_STEP_MS) {
            if (log().find(listening, logged) != std::string::npos) return true;
            int exitCode = 0;
            // A timeout of 0 only asks whether the process has ended, so an early exit leads to
            // the next try without using up the five seconds.
            if (process_.waitForExit(0, exitCode)) break;  // it gave up, perhaps the port was taken meanwhile
            pauseMs(WAIT_STEP_MS);
        }
        // Ends a server that is still running before process_ is used for another try. The error
        // text then holds this try's output and log only.
        process_.stop();
        error_ = "binkd did not come up: " + readAll(workDirectory_ + "binkd.out") + log().substr(logged);
    }
    return false;
}

bool BinkdMailer::poll(const BinkdMailer& peer, int timeoutMs) {
    const std::string exe = program();
    // A port from an earlier serve() or poll() is kept.
    if (port_ == 0) port_ = freeLoopbackPort();  // its own listening port, unused while it only calls
    if (exe.empty() || !writeConfig(&peer)) return false;
    // A separate process object, so the call leaves a server in process_ alone.
    ServerProcess client;
    if (!client.start({exe, "-p", "-P", peer.address_, workDirectory_ + "binkd.cfg"}, workDirectory_ + "poll.out"))
        return false;
    int exitCode = -1;
    if (!client.waitForExit(timeoutMs, exitCode)) return false;  // the destructor ends it
    return exitCode == 0;
}
