#pragma once

#include <QString>

namespace ambrel::test {

// A 64 KB tmpfs mounted on `dir` (created when missing) for full-disk tests, unmounted
// when the guard goes; mounted() is false where the test may not mount.
class TinyFileSystem {
public:
    explicit TinyFileSystem(const QString& dir);
    ~TinyFileSystem();
    TinyFileSystem(const TinyFileSystem&) = delete;
    TinyFileSystem& operator=(const TinyFileSystem&) = delete;

    bool mounted() const { return mounted_; }

private:
    QString dir_;
    bool mounted_ = false;
};

}  // namespace ambrel::test
