// A run lock file held by the test, as another program holds it while the
// program under test starts.
#pragma once

#include <string>

class HeldLock {
public:
    // Opens (makes) and locks the file at path; held() tells whether it is.
    explicit HeldLock(const std::string& path);
    ~HeldLock() { letGo(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool held() const { return handle_ >= 0; }
    // Lets go as a program that is killed does: the file stays.
    void letGo();

private:
    int handle_ = -1;
};
