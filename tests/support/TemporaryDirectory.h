#pragma once

#include <QString>

namespace lumaroo::test {

// A fresh folder for one test, removed with everything in it when the value goes away.
class TemporaryDirectory final {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const QString& path() const { return m_path; }
    QString filePath(const QString& name) const;

private:
    QString m_path;
};

} // namespace lumaroo::test
