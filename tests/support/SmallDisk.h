#pragma once

#include <QByteArray>
#include <QString>

namespace korvane::test {

// A small tmpfs over folder while alive; mounted() is false where this process may not mount.
class SmallDisk
{
public:
    SmallDisk(const QString& folder, int kibibytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

// Writes to a file in folder until its disk takes no more.
bool fillDisk(const QString& folder);

} // namespace korvane::test
