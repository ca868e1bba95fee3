// Another program run by a test in the background, such as a server on the
// loopback interface: started with its output in a file, waited for and
// stopped by its process id, every wait bounded. The destructor stops it, so
// no program outlives the test that started it.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts argv[0] with the rest as arguments, standard input empty and
    // standard output and error going to outputFile, and with `environment`
    // replacing or adding variables; false when it could not be started.
    bool start(const std::vector<std::string>& argv, const std::string& outputFile,
               const std::vector<std::pair<std::string, std::string>>& environment = {});
    bool running() const { return pid_ > 0; }
    // Waits up to ms for the program to end by itself; true, with its exit
    // code (or minus the signal that ended it), when it has.
    bool waitForExit(int ms, int& exitCode);
    // Ends it: SIGTERM, then SIGKILL when it has not gone within a bounded
    // wait, and reaps it.
    void stop();

private:
    int pid_ = -1;
};

// A port that is free on 127.0.0.1 right now; 0 when none could be found.
int freeLoopbackPort();

// The first of the candidates that is an executable file, or empty.
std::string findProgram(std::initializer_list<const char*> candidates);

// Sleeps ms milliseconds.
void pauseMs(int ms);

// Waits up to ms for the file at path to hold text; true when it does.
bool waitForFileText(const std::string& path, const std::string& text, int ms);
